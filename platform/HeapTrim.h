#pragma once

// glibc keeps the memory that large work freed (a long answer, a burst of notifications, a folder of uploads) for
// its own reuse, so the process stays as large as it was at its peak. These hand it back to the system.
namespace HeapTrim {
// Once at start-up: blocks of a megabyte and more (decoded atlases and masks, long texts) get pages of their own,
// which go back the moment they are freed. Left to itself glibc raises that bar to the largest block freed so far,
// and giveBack() cannot shrink the free end of a worker thread's heap (where an atlas decoded there ends up).
void configure();
// Walks the whole heap and gives its free pages back: called once a piece of large work is done, never per event.
void giveBack();
} // namespace HeapTrim
