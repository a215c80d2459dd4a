# The portable folder for Windows: scripts/package-windows.sh.
