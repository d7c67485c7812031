-- The user's own order of the pinned and favourite sections; larger values are
-- shown first.
ALTER TABLE clipboard_items ADD COLUMN pin_order INTEGER;
ALTER TABLE clipboard_items ADD COLUMN favorite_order INTEGER;

-- Number the existing sections 1, 2, 3 ... from the oldest update, so the
-- order users already saw is kept.
UPDATE clipboard_items
SET pin_order = ranked.position
FROM (
    SELECT id, row_number() OVER (ORDER BY updated_at, created_at, rowid) AS position
    FROM clipboard_items
    WHERE is_pinned <> 0
) AS ranked
WHERE clipboard_items.id = ranked.id;

UPDATE clipboard_items
SET favorite_order = ranked.position
FROM (
    SELECT id, row_number() OVER (ORDER BY updated_at, created_at, rowid) AS position
    FROM clipboard_items
    WHERE is_favorite <> 0
) AS ranked
WHERE clipboard_items.id = ranked.id;

-- The list orders now lead with the manual rank. The creation-time index stays
-- for clean-up, whose order leaves the manual rank out.
DROP INDEX IF EXISTS idx_clipboard_items_pinned_updated;
DROP INDEX IF EXISTS idx_clipboard_items_kind_pinned_updated;
DROP INDEX IF EXISTS idx_clipboard_items_group_pinned_updated;

CREATE INDEX IF NOT EXISTS idx_clipboard_items_pinned_updated_manual
    ON clipboard_items(is_pinned DESC, pin_order DESC, updated_at DESC, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_clipboard_items_pinned_created_manual
    ON clipboard_items(is_pinned DESC, pin_order DESC, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_clipboard_items_kind_pinned_updated_manual
    ON clipboard_items(kind, is_pinned DESC, pin_order DESC, updated_at DESC, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_clipboard_items_group_pinned_updated_manual
    ON clipboard_items(group_id, is_pinned DESC, pin_order DESC, updated_at DESC, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_clipboard_items_favorite_manual_updated
    ON clipboard_items(
        is_favorite, is_pinned DESC, pin_order DESC, favorite_order DESC,
        updated_at DESC, created_at DESC
    );
