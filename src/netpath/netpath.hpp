#pragma once
// Path guards applied to every path the web UI hands to the core before the
// file it names is touched: shares on machines outside the local network are
// refused, and only picture documents may go to the external editor.
#include <string>
#include <string_view>

namespace netpath {

// The refusal text of the photo commands for a path `allowed` rejects.
inline constexpr std::string_view kRefusalPrefix = "Không mở đường dẫn mạng ngoài mạng nội bộ: ";
std::string refusal(std::string_view path);

// True for local paths and for shares whose host is on the local network
// (plain machine names, local-network suffixes, private IPv4 addresses).
// Besides the UNC forms this also recognises Linux network mounts that
// carry their host in the path: gvfs mounts (".../gvfs/smb-share:server=HOST,...")
// and automounted hosts ("/net/HOST/...").
bool allowed(std::string_view path);

// The host test shared by every path form (exposed for tests).
bool host_allowed(std::string_view host);

// True when the file name's extension is one of the picture documents the
// external editor may open (bmp, jpg, jpeg, png, psd, psb, tif, tiff, heic,
// heif, webp; ASCII case ignored).
bool editor_ext_ok(std::string_view path);

// The extension of the last path component as the path rules read it: the
// text after the last "."; none for a name without a dot, for a name whose
// only dot is its first character, and for "." and "..".
bool file_extension(std::string_view path, std::string_view& ext);

// The last path component (trailing separators ignored); empty for "/",
// ".." and the empty path.
std::string_view file_name(std::string_view path);

}  // namespace netpath
