-- The content from before a user edit; an item has an original when it is set.
ALTER TABLE clipboard_items ADD COLUMN original_content TEXT;
