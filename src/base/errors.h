#pragma once
// One exception family for every refusal and failure of the program. The kind
// name is what a caught error is reported as ("raised " + kind + ": " + message).
#include <stdexcept>
#include <string>
#include <vector>

namespace keldary {

class KeldaryError : public std::runtime_error {
public:
    KeldaryError(std::string kind, const std::string& message) : std::runtime_error(message), kind_(std::move(kind)) {}
    const std::string& kind() const noexcept { return kind_; }
    std::string message() const { return what(); }
    // "raised <Kind>: <message>", the form used wherever an error's kind is shown.
    std::string report() const { return "raised " + kind_ + ": " + what(); }

private:
    std::string kind_;
};

#define KELDARY_DEFINE_ERROR(Name, Base)                                                                               \
    class Name : public Base {                                                                                         \
    public:                                                                                                            \
        explicit Name(const std::string& message) : Base(#Name, message) {}                                            \
                                                                                                                       \
    protected:                                                                                                         \
        Name(std::string kind, const std::string& message) : Base(std::move(kind), message) {}                         \
    };

KELDARY_DEFINE_ERROR(ValueError, KeldaryError)
KELDARY_DEFINE_ERROR(LookupError, KeldaryError)
// A file-system failure. One raised for a system call's errno keeps that
// number and the path it was about, so that a caller can tell a full disk
// from a missing file without reading the message.
class OSError : public KeldaryError {
public:
    explicit OSError(const std::string& message) : KeldaryError("OSError", message) {}
    OSError(const std::string& message, int error_number, std::string path)
        : KeldaryError("OSError", message), error_number_(error_number), path_(std::move(path))
    {}
    // The errno behind the failure; 0 when none is known.
    int error_number() const noexcept { return error_number_; }
    // The file or folder the failing call was about; empty when none is known.
    const std::string& path() const noexcept { return path_; }

protected:
    OSError(std::string kind, const std::string& message) : KeldaryError(std::move(kind), message) {}

private:
    int error_number_ = 0;
    std::string path_;
};
KELDARY_DEFINE_ERROR(RuntimeError, KeldaryError)
KELDARY_DEFINE_ERROR(DatabaseError, KeldaryError)
// A unique or foreign-key constraint refused a write.
KELDARY_DEFINE_ERROR(IntegrityError, DatabaseError)

// A refusal that carries the blocker keys the interface words.
class RefusalError : public KeldaryError {
public:
    RefusalError(std::string kind, const std::string& message, std::vector<std::string> blockers)
        : KeldaryError(std::move(kind), message), blockers_(std::move(blockers))
    {}
    const std::vector<std::string>& blockers() const noexcept { return blockers_; }

private:
    std::vector<std::string> blockers_;
};

// Reports any exception the way a caught error is shown: kind and message.
std::string describe_exception(const std::exception& e);

}  // namespace keldary
