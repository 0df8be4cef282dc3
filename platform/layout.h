// Where large buffers of the program live.
#pragma once

// A large zero-filled buffer, or a table that start-up leaves alone, goes
// after the program's other zero-filled variables: among them it would
// spread the few that every start touches over more pages, each a page
// fault. (GCC on x86-64, whose linkers place this section last.)
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define QORA_LARGE_BUFFER __attribute__((section(".lbss")))
#else
#define QORA_LARGE_BUFFER
#endif
