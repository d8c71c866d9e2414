// How soon the heap hands memory that the process frees back to the system.
//
// A run first makes and frees many short-lived lists (the walk of the sources): memory freed
// there is soon wanted again, and handing it back in between would only have it faulted in and
// cleared once more. Past that point a run mostly frees what it will not want again (the walk's
// records, while the merged lists that replace them grow), and memory the heap keeps then only
// stands beside the new lists at the peak. The executable's allocator says how it honours each
// setting; a process without one of its own (the general heap) is left as it is.
#pragma once

namespace aw::base {

enum class FreedMemory {
  kKeptAWhile,  // the heap's own delay: freed memory is kept for reuse for a while
  kAtOnce,      // freed memory goes back as soon as it is free
};

// Set once by the executable's allocator, before any run starts.
using FreedMemoryHook = void (*)(FreedMemory);
void set_freed_memory_hook(FreedMemoryHook hook) noexcept;

// Asks the allocator to treat what is freed from now on as `how` says. Thread-safe.
void return_freed_memory(FreedMemory how) noexcept;

// Hands back now the free memory that the general heap keeps (glibc's keeps pages that many
// threads freed piecemeal, whatever the setting above), before a run builds large lists beside
// it. An allocator that hands memory back itself (one that set the hook) is left alone.
void give_back_free_memory() noexcept;

}  // namespace aw::base
