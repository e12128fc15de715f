// Placeholder until the developer tool is written.
int main() { return 0; }
