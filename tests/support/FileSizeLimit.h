#pragma once

#include <sys/resource.h>

// While it exists, no file of this process grows beyond `bytes`: a write past
// the limit fails (EFBIG) as a write to a full disk does (ENOSPC), so a test
// makes a real save fail part-way without a small file system of its own.
// The signal the kernel sends for such a write is ignored meanwhile.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();

    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return m_active; }

private:
    struct rlimit m_before {};
    void (*m_handler)(int) = nullptr;
    bool m_active = false;
};
