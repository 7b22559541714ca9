# Version data wiring (filled in by the version work).
