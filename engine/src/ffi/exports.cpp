// The exported C functions live here; the library exports nothing else.
