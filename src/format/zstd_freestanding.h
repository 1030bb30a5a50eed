// Read before each of the decoder library's files in the stub's build: the
// stub has no C runtime, so the library gets no allocator of its own.
// Every context is created with the stub's ZstdMemory, and a call that
// falls back to the library's default finds no memory rather than a
// missing symbol.
#pragma once

#define ZSTD_DEPS_MALLOC
#define ZSTD_malloc(s) ((void)(s), (void*)0)
#define ZSTD_calloc(n, s) ((void)(n), (void)(s), (void*)0)
#define ZSTD_free(p) ((void)(p))
