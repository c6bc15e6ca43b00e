#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The current user's Run key, through which Windows starts programs at logon.
namespace tavlo::registry {

inline constexpr std::wstring_view kRunKeyPath =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::wstring_view kAutostartValueName = L"Tavlo";

// A failed registry operation: what() names it and carries the system's message.
class RegistryError : public std::runtime_error {
  public:
    RegistryError(std::string_view operation, LSTATUS code);
    LSTATUS code() const { return code_; }

  private:
    LSTATUS code_;
};

// One key under HKEY_CURRENT_USER, open for as long as this object lives.
class RegistryRunKey {
  public:
    enum class Access { read, full };

    // Throws RegistryError (code ERROR_FILE_NOT_FOUND when the key does not exist).
    explicit RegistryRunKey(Access access, std::wstring_view path = kRunKeyPath);
    ~RegistryRunKey();
    RegistryRunKey(const RegistryRunKey&) = delete;
    RegistryRunKey& operator=(const RegistryRunKey&) = delete;

    // Whether a value of that name exists, whatever its type and data.
    bool has_value(std::wstring_view name) const;
    // The text of a REG_SZ or REG_EXPAND_SZ value, unexpanded; nullopt when there is none.
    std::optional<std::wstring> read_text(std::wstring_view name) const;
    // Writes a REG_SZ value, replacing any earlier value of that name.
    void write_text(std::wstring_view name, std::wstring_view text);
    // Removes the value; one that does not exist is not a failure.
    void delete_value(std::wstring_view name);

  private:
    HKEY key_ = nullptr;
};

// The Run value's data for a program: its full path between double quotes, nothing more.
std::wstring quoted_command(const std::filesystem::path& executable);

}  // namespace tavlo::registry
