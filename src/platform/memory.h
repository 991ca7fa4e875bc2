// Hints to the kernel about memory the program holds for long: the only
// place above which no module speaks to the kernel about memory.
// Callers: the index of the data files (storage/index_file.cpp).
#pragma once

#include <cstddef>

// Asks the kernel to back the whole pages of [p, p + bytes) with large
// pages (transparent huge pages, madvise): memory read at random places,
// such as a large index, then costs far fewer address-translation misses.
// Only a hint: nothing happens where the kernel does not offer it, or for
// less than one large page.
void MemAdviseLargePages(void* p, size_t bytes);
