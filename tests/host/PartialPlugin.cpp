// A module that looks like the plug-in but lacks two of its exports, for the
// host's message naming what is missing.
extern "C" {
const char* GetFilterName() { return "Partial"; }
void GetShortFilterName(void*) {}
int IsLineFilter() { return 1; }
int FFTFilter() { return 1; }
int FilterOptions() { return 4; }
int Initialise(void*, void*, unsigned long, unsigned long) { return 1; }
int ShowProperties(int) { return 1; }
}
