#pragma once
// An optional value kept on the heap. It reads like std::optional, but costs
// one pointer when absent, so records with many rarely present parts (a
// statement's parsed expressions, its declaration) stay small.

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

template <class T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(std::nullopt_t) {}
  Boxed(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
  Boxed(std::optional<T> value) {
    if (value) ptr_ = std::make_unique<T>(std::move(*value));
  }
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(Boxed&&) noexcept = default;
  // A copy holds a copy of the value, where the value can be copied.
  Boxed(const Boxed& other)
    requires std::is_copy_constructible_v<T>
      : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
  Boxed& operator=(const Boxed& other)
    requires std::is_copy_constructible_v<T>
  {
    if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
    return *this;
  }

  Boxed& operator=(std::nullopt_t) {
    ptr_.reset();
    return *this;
  }
  Boxed& operator=(T value) {
    ptr_ = std::make_unique<T>(std::move(value));
    return *this;
  }
  Boxed& operator=(std::optional<T> value) {
    if (value) {
      ptr_ = std::make_unique<T>(std::move(*value));
    } else {
      ptr_.reset();
    }
    return *this;
  }

  bool has_value() const { return ptr_ != nullptr; }
  explicit operator bool() const { return ptr_ != nullptr; }
  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }
  // Null when absent.
  const T* get() const { return ptr_.get(); }
  T& value() { return *ptr_; }
  const T& value() const { return *ptr_; }
  void reset() { ptr_.reset(); }
  template <class... Args>
  T& emplace(Args&&... args) {
    ptr_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *ptr_;
  }

  // A boxed text reads and compares like std::optional<std::string>: an
  // absent text equals no text.
  Boxed(const char* text)
    requires std::is_same_v<T, std::string>
      : ptr_(std::make_unique<T>(text)) {}
  Boxed& operator=(const char* text)
    requires std::is_same_v<T, std::string>
  {
    ptr_ = std::make_unique<T>(text);
    return *this;
  }
  friend bool operator==(const Boxed& box, std::string_view text)
    requires std::is_same_v<T, std::string>
  {
    return box.ptr_ != nullptr && *box.ptr_ == text;
  }
  friend bool operator==(const Boxed& box, const char* text)
    requires std::is_same_v<T, std::string>
  {
    return box == std::string_view(text);
  }
  // Two boxes are equal when both are empty or both hold equal values.
  friend bool operator==(const Boxed& a, const Boxed& b)
    requires std::equality_comparable<T>
  {
    if (!a.ptr_ || !b.ptr_) return !a.ptr_ && !b.ptr_;
    return *a.ptr_ == *b.ptr_;
  }

 private:
  std::unique_ptr<T> ptr_;
};
