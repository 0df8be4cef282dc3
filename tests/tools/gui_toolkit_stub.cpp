// Stands in for a GUI toolkit library: a program linking it counts as one
// that opens windows of its own.
extern "C" int qora_gui_stub() { return 0; }
