// Placeholder until the first widget lands; keeps the library non-empty.
