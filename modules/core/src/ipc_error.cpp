/*
 * Defines the IPC error type. Each code indexes parallel tables of names, JSON codes, labels and
 * default messages, always through index_of. Errors are built with an explicit or default message.
 * They are emitted as a {code, message} JSON object, shown as "Name: message", or rendered as an
 * escaped debug string.
 */
#include "lumivane/core/ipc_error.h"

#include <array>
#include <cstddef>

#include "lumivane/core/utf8.h"

namespace lumivane::core {

namespace {

// The four tables are indexed by the enum value, so each must list the codes in IpcErrorCode order
// and have the same length. index_of checks bounds against kNames only.
constexpr std::array<std::string_view, 5> kNames{"InvalidInput", "LocalResource", "MediaToolchain", "Auth",
                                                 "Internal"};
constexpr std::array<std::string_view, 5> kJsonCodes{"INVALID_INPUT", "LOCAL_RESOURCE", "MEDIA_TOOLCHAIN",
                                                     "AUTH", "INTERNAL"};
constexpr std::array<std::string_view, 5> kLabels{"invalid-input", "local-resource", "media-toolchain",
                                                  "auth", "internal"};
constexpr std::array<std::string_view, 5> kDefaultMessages{
    "Ese dato no es v\u00e1lido. Rev\u00edsalo e int\u00e9ntalo de nuevo.",
    "No se pudo completar la operaci\u00f3n con archivos o con el cat\u00e1logo. Revisa la carpeta elegida "
    "(que exista y tengas permiso para escribir) e int\u00e9ntalo de nuevo.",
    "No se pudo leer este video. Puede que FFmpeg no est\u00e9 instalado o que el archivo est\u00e9 "
    "da\u00f1ado.",
    "No se complet\u00f3 el inicio de sesi\u00f3n. Int\u00e9ntalo de nuevo y termina el proceso en el "
    "navegador "
    "que se abre.",
    "Lumivane no pudo completar la operaci\u00f3n.",
};

// A code built from an out-of-range byte falls back to Internal instead of reading past the tables.
std::size_t index_of(IpcErrorCode code) {
  const auto i = static_cast<std::size_t>(code);
  return i < kNames.size() ? i : static_cast<std::size_t>(IpcErrorCode::Internal);
}

void append_hex_escape(std::string& out, std::uint32_t cp) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u{";
  bool started = false;
  for (int shift = 20; shift >= 0; shift -= 4) {
    const unsigned nibble = (cp >> shift) & 0xF;
    if (nibble != 0 || started || shift == 0) {
      out += kHex[nibble];
      started = true;
    }
  }
  out += '}';
}

}  // namespace

IpcError command_error(IpcErrorCode code, std::string_view message) {
  return IpcError{code, std::string(message)};
}

IpcError command_error_default(IpcErrorCode code) {
  return IpcError{code, std::string(ipc_error_default_message(code))};
}

// The error is taken by value so its message can be moved into the JSON.
nlohmann::ordered_json ipc_error_to_json(IpcError error) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["code"] = std::string(ipc_error_code_json(error.code));
  json["message"] = std::move(error.message);
  return json;
}

std::string ipc_error_display(const IpcError& error) {
  std::string out(ipc_error_code_name(error.code));
  out += ": ";
  out += error.message;
  return out;
}

// Walks the message one UTF-8 step at a time so multibyte characters are copied whole. Invalid
// sequences, quotes, backslashes and control characters are escaped.
std::string ipc_error_debug(const IpcError& error) {
  std::string out = "IpcError { code: ";
  out += ipc_error_code_name(error.code);
  out += ", message: \"";
  const std::string_view text = error.message;
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step step = utf8_step(text, pos);
    if (!step.valid) {
      // An invalid sequence is shown as the U+FFFD escape and skipped by the length utf8_step
      // reported.
      append_hex_escape(out, 0xFFFD);
      pos += step.length;
      continue;
    }
    if (step.length > 1) {
      // C1 control characters (U+0080..U+009F) are escaped like the C0 ones; other text is kept.
      const auto b0 = static_cast<unsigned char>(text[pos]);
      const auto b1 = static_cast<unsigned char>(text[pos + 1]);
      if (b0 == 0xC2 && b1 < 0xA0) {
        append_hex_escape(out, b1);
      } else {
        out.append(text.substr(pos, step.length));
      }
      pos += step.length;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[pos++]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          append_hex_escape(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += "\" }";
  return out;
}

std::string_view ipc_error_code_name(IpcErrorCode code) {
  return kNames[index_of(code)];
}

std::string_view ipc_error_code_label(IpcErrorCode code) {
  return kLabels[index_of(code)];
}

std::string_view ipc_error_code_json(IpcErrorCode code) {
  return kJsonCodes[index_of(code)];
}

std::string_view ipc_error_default_message(IpcErrorCode code) {
  return kDefaultMessages[index_of(code)];
}

}  // namespace lumivane::core
