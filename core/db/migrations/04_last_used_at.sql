-- The last real use of an item (capture, repeated copy, copy or paste from
-- history); clean-up by last use ages items by it.
ALTER TABLE clipboard_items ADD COLUMN last_used_at TEXT;

UPDATE clipboard_items SET last_used_at = updated_at;

CREATE INDEX IF NOT EXISTS idx_clipboard_items_pinned_last_used
    ON clipboard_items(is_pinned, last_used_at);
