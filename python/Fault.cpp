/*
 * Turns the exception being handled into a Fault: the C++ runtime gives its type, and rethrowing
 * it into typed handlers gives its text.
 */
#include "Fault.h"

#include "FaultText.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace {

std::string TypeName(const std::type_info* type) {
    if (type == nullptr)
        return "unknown";
    int status = 0;
    // __cxa_demangle returns memory from malloc, so free is the deleter; the name is copied into
    // the returned string before that happens.
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? demangled.get() : type->name();
}

} // namespace

Fault CaughtFault(std::string_view function) {
    Fault fault{std::string(function), {}, TypeName(abi::__cxa_current_exception_type())};
    try {
        // Needs an exception being handled: with none, a bare throw calls std::terminate.
        throw;
    } catch (const std::exception& e) {
        fault.message = e.what();
    } catch (...) {
        fault.message = UndescribedFault;
    }
    return fault;
}
