// Entry point; the host wiring lands with the host seams.
int main() { return 0; }
