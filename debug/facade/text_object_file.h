#pragma once

// The program file as text, as far as the facade hands out its parts: the downloader that puts a
// program into one thread's memory. The object-file subsystem gives it its operations.

class CGenericThread;

class CTextObjectFile {
public:
    class Downloader {
    public:
        explicit Downloader(CGenericThread& thread) : thread_(&thread) {}
        virtual ~Downloader() = default;

        // The thread the program goes to; use it only under the lock of the reference the
        // downloader came with.
        CGenericThread& thread() const { return *thread_; }

    private:
        CGenericThread* thread_;
    };
};
