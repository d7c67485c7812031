-- The local capture order that peers catch up by. The counter only grows,
-- even when the newest item is deleted, so a value is never handed out twice.
ALTER TABLE clipboard_items ADD COLUMN sync_seq INTEGER;

CREATE INDEX IF NOT EXISTS idx_clipboard_items_sync_seq
    ON clipboard_items(sync_seq) WHERE sync_seq IS NOT NULL;

CREATE TABLE sync_counter (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    value INTEGER NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

INSERT INTO sync_counter (id, value, created_at, updated_at)
VALUES (1, 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
