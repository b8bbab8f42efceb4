#include "DeviceError.h"

namespace {

// Created at import and kept for the process's life, as the module is.
PyObject* ErrorType = nullptr;

constexpr const char* ErrorDoc =
    "A fault the device's driver library raised.\n"
    "\n"
    "Attributes:\n"
    "  message    the library's message, unchanged (for an exception not\n"
    "             derived from std::exception, a sentence saying so)\n"
    "  function   the library function that raised it: 'StartDevice',\n"
    "             'StopDevice', 'ReadData', 'SetGain', 'LEDon' or 'LEDoff'\n"
    "  type_name  the C++ type of the exception, e.g. 'std::runtime_error'\n"
    "  samples    for a fault in Device.read() or Device.stream(), the rows read\n"
    "             before it, an int32 array of shape (n, 6); otherwise None\n";

// The library promises UTF-8; a stray byte is shown, not turned into a second error.
py::str Text(const std::string& text) {
    PyObject* str =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (str == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(str);
}

} // namespace

void AddDeviceError(py::module_& module) {
    ErrorType =
        PyErr_NewExceptionWithDoc("tarvikd.DeviceError", ErrorDoc, PyExc_RuntimeError, nullptr);
    if (ErrorType == nullptr)
        throw py::error_already_set();
    const py::handle type(ErrorType);
    // Defaults, so that a DeviceError made by hand (a test's stand-in) has them too.
    type.attr("message") = "";
    type.attr("function") = "";
    type.attr("type_name") = "";
    type.attr("samples") = py::none();
    module.add_object("DeviceError", type);
}

py::object NewDeviceError(const Fault& fault, py::object samples) {
    const py::str message = Text(fault.message);
    py::object error = py::handle(ErrorType)(message);
    error.attr("message") = message;
    error.attr("function") = fault.function;
    error.attr("type_name") = Text(fault.typeName);
    error.attr("samples") = std::move(samples);
    return error;
}

py::str FaultNote(const Fault& fault, const std::string& when) {
    return Text("tarvikd.DeviceError from " + fault.function + " (" + fault.typeName + ") " + when +
                ": " + fault.message);
}

void Raise(const py::object& error) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}
