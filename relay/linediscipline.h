#pragma once

#include <sys/types.h>

// The most a tty's line discipline hands over in one read. A read that
// brings this much has likely left more behind it, which the kernel moves on
// as the read makes room; a shorter read emptied the buffer, and what comes
// next brings a notification of its own.
constexpr ssize_t kLineDisciplineFull = 4095;
