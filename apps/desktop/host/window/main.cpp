/*
 * Entry point that hands the whole process to run(), which never returns.
 */
#include "lumivane/desktop/run.h"

int main() {
  lumivane::desktop::run();
}
