// platform/base/Memory.h — how the program's memory is handed out and given back.
#pragma once

// Keeps freed memory in the process for the next allocation instead of giving it back to the
// kernel: one allocation arena, no separate mappings for large blocks, no trimming.
//
// A page is a dozen pictures of tens of megabytes each, made and freed one after another. By
// default each of them is a fresh mapping, unmapped again on free: every byte is then zeroed by
// the kernel on first touch (on our virtual machines that costs more than decoding the photo),
// and every unmapping stops all the process's threads for a TLB flush, which is what kept the
// pages of a scan from running side by side. Reused, the memory is touched once per process.
// The price is that the process keeps its largest footprint until it ends, which for a command
// is what it had anyway. Call once at the start of main, before threads are started; without
// glibc's allocator (sanitizer builds) it does nothing.
void SKKeepFreedMemoryForReuse();
