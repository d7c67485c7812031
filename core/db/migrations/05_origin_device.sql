-- The device an item was received from over LAN sync; NULL for items captured
-- here. Only local items are offered to peers, so received ones never bounce
-- back.
ALTER TABLE clipboard_items ADD COLUMN origin_device_id TEXT;
