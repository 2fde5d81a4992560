// SPDX-License-Identifier: Apache-2.0
// A text of more than INT32_MAX bytes that costs 16 MiB of memory: `head`,
// then one 16 MiB block of `fill` mapped 128 times side by side (2^31 bytes),
// then `tail` and a NUL. Needs memfd_create (glibc, bionic from API 30).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace kel_test {

class LongText {
public:
    static constexpr size_t Block = size_t{1} << 24;
    static constexpr size_t Blocks = 128;
    static constexpr size_t Repeated = Block * Blocks;

    // head and tail each fit in one page.
    LongText(const std::string &head, char fill, const std::string &tail)
        : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))), total_(page_ + Repeated + page_)
    {
        void *reserve = mmap(nullptr, total_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (reserve == MAP_FAILED || head.size() > page_ || tail.size() + 1 > page_) {
            return;
        }
        base_ = static_cast<char *>(reserve);
        char *blocks = base_ + page_;
        const int fd = memfd_create("kel_long_text", 0);
        bool mapped = fd >= 0 && ftruncate(fd, static_cast<off_t>(Block)) == 0;
        for (size_t i = 0; i < Blocks && mapped; ++i) {
            mapped = mmap(blocks + i * Block, Block, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) !=
                     MAP_FAILED;
        }
        if (fd >= 0) {
            close(fd);
        }
        const int anon = MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED;
        mapped = mapped && mmap(base_, page_, PROT_READ | PROT_WRITE, anon, -1, 0) != MAP_FAILED &&
                 mmap(blocks + Repeated, page_, PROT_READ | PROT_WRITE, anon, -1, 0) != MAP_FAILED;
        if (!mapped) {
            return;
        }
        std::memset(blocks, fill, Block);  // every mapping shows these bytes
        text_ = blocks - head.size();
        std::memcpy(text_, head.data(), head.size());
        std::memcpy(blocks + Repeated, tail.c_str(), tail.size() + 1);
    }
    ~LongText()
    {
        if (base_ != nullptr) {
            munmap(base_, total_);
        }
    }
    LongText(const LongText &) = delete;
    LongText &operator=(const LongText &) = delete;

    // Null when the mapping could not be made.
    const char *c_str() const { return text_; }

private:
    size_t page_;
    size_t total_;
    char *base_ = nullptr;
    char *text_ = nullptr;
};

}  // namespace kel_test
