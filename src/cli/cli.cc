// Command layer of archwarden.
