-- The recognised lines of an image text.
ALTER TABLE image_texts ADD COLUMN lines TEXT;
