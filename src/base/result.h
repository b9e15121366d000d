#pragma once
// Errors a caller can cause travel as values: a Result holds either the value
// or the error text. A broken internal invariant throws instead (see
// InternalError) and surfaces at the Python boundary as the module's panic.

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

struct Error {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() { return std::get<0>(data_); }
  const T& value() const { return std::get<0>(data_); }
  T take() { return std::move(std::get<0>(data_)); }
  const std::string& error() const { return std::get<1>(data_).message; }

 private:
  std::variant<T, Error> data_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

// Thrown when an internal invariant is broken; never for bad input.
struct InternalError : std::logic_error {
  using std::logic_error::logic_error;
};
