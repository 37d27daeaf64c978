# Build-time generated configuration values (filled in by its owner).
