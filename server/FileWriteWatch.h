#pragma once

#include <string>

/**
    Tells whether a file was written since the last look, without touching the file: an inotify
    watch whose events are collected when asked. Not thread-safe.
*/
class FileWriteWatch
{
public:
    /** Watches `path`, which must exist; a watch that cannot be set up reports a write on every look. */
    explicit FileWriteWatch (const std::string& path);
    ~FileWriteWatch();

    FileWriteWatch (const FileWriteWatch&) = delete;
    FileWriteWatch& operator= (const FileWriteWatch&) = delete;

    /** True when the file was (or may have been) written since the last call. */
    bool writtenSinceLastLook();

private:
    int descriptor = -1;
};
