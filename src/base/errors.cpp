/*
 * Turns a caught exception into display text.
 */
#include "base/errors.h"


namespace keldary {

std::string describe_exception(const std::exception& e)
{
    // Subclasses match too and keep their own kind; other exceptions are worded as RuntimeError.
    if (auto k = dynamic_cast<const KeldaryError*>(&e)) return k->report();
    return std::string("raised RuntimeError: ") + e.what();
}

}  // namespace keldary
