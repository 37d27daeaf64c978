# Access grants (filled in by its owner).
