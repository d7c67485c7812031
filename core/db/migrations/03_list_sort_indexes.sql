-- The list shows pinned items first, then the newest. The creation-time index
-- also serves retention and count clean-up, which walk unpinned items by age.
CREATE INDEX IF NOT EXISTS idx_clipboard_items_pinned_updated
    ON clipboard_items(is_pinned, updated_at, created_at);
CREATE INDEX IF NOT EXISTS idx_clipboard_items_pinned_created
    ON clipboard_items(is_pinned, created_at);
CREATE INDEX IF NOT EXISTS idx_clipboard_items_kind_pinned_updated
    ON clipboard_items(kind, is_pinned, updated_at, created_at);
CREATE INDEX IF NOT EXISTS idx_clipboard_items_group_pinned_updated
    ON clipboard_items(group_id, is_pinned, updated_at, created_at);
