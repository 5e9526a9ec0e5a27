/*
 * Builds path text from a directory and an optional leaf, and can normalise it against the file
 * system. The public setters go through compose, which joins the parts and either trims trailing
 * slashes or calls normalize. normalize makes the path absolute, splits it into components and has
 * resolve_existing follow symlinks in the parent part. fPath holds text only while fStatus is B_OK
 * and is empty otherwise.
 */
#include "platform/storage/BPath.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

#include "platform/storage/entry_ref.h"

namespace {

using Components = std::vector<std::string>;

std::string join_components(const Components& parts, size_t count)
{
    if (count == 0)
        return "/";
    std::string path;
    for (size_t i = 0; i < count; i++)
        path += "/" + parts[i];
    return path;
}

std::string parent_text(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string append_name(const std::string& dir, const std::string& name)
{
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// Resolves the first count components physically as far as they exist, then lexically: the
// part beyond the first missing component cannot hold symlinks.
status_t resolve_existing(const Components& parts, size_t count, std::string* out)
{
    std::string whole = join_components(parts, count);
    // realpath allocates its result with malloc, so it must be released with free.
    std::unique_ptr<char, decltype(&free)> real(realpath(whole.c_str(), nullptr), &free);
    if (real) {
        *out = real.get();
        return B_OK;
    }
    int error = errno;
    // Only a missing component is worked around. Other errors, such as a permission failure, are
    // returned, and count == 0 ends the recursion at the root.
    if (error != ENOENT || count == 0)
        return status_for_errno(error);

    std::string base;
    status_t status = resolve_existing(parts, count - 1, &base);
    if (status != B_OK)
        return status;
    // With /a present and /a/new missing, /a/new/.. fails in realpath, the shorter /a/new resolves
    // to itself, and ".." then cuts it back to /a.
    const std::string& last = parts[count - 1];
    *out = last == ".." ? parent_text(base) : append_name(base, last);
    return B_OK;
}

status_t normalize(const std::string& input, std::string* out)
{
    // The input is copied and out is written only on success, so both may be the same string, as
    // in GetParent.
    std::string absolute = input;
    if (input[0] != '/') {
        std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
        if (!cwd)
            return status_for_errno(errno);
        absolute = std::string(cwd.get()) + "/" + input;
    }

    Components parts;
    size_t start = 0;
    // Empty and "." components are dropped, so "/a//./b/" gives a and b. ".." is kept, because its
    // meaning depends on where any symlink before it leads.
    while (start <= absolute.size()) {
        size_t end = absolute.find('/', start);
        if (end == std::string::npos)
            end = absolute.size();
        std::string part = absolute.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = end + 1;
    }

    if (parts.empty()) {
        *out = "/";
        return B_OK;
    }
    // A ".." leaf names a directory rather than an entry, so it is resolved with the rest.
    if (parts.back() == "..")
        return resolve_existing(parts, parts.size(), out);

    // The leaf stays unresolved so that a path to a symlink still names the link: if /x links to
    // /data, /x/link becomes /data/link whatever link points to.
    std::string parent;
    status_t status = resolve_existing(parts, parts.size() - 1, &parent);
    if (status != B_OK)
        return status;
    *out = append_name(parent, parts.back());
    return B_OK;
}

void drop_trailing_slashes(std::string* path)
{
    // Stops at one character, so "///" becomes "/" rather than an empty path.
    while (path->size() > 1 && path->back() == '/')
        path->pop_back();
}

status_t compose(const char* path, const char* leaf, bool normalizeIt, std::string* out)
{
    if (path == nullptr || path[0] == '\0')
        return B_BAD_VALUE;
    std::string text = path;
    if (leaf != nullptr && leaf[0] != '\0') {
        // An absolute leaf would not lie under path, so it is refused rather than joined.
        if (leaf[0] == '/')
            return B_BAD_VALUE;
        if (text.back() != '/')
            text += '/';
        text += leaf;
    }
    if (normalizeIt)
        return normalize(text, out);
    drop_trailing_slashes(&text);
    *out = std::move(text);
    return B_OK;
}

}  // namespace

BPath::BPath(const char* dir, const char* leaf, bool normalize)
{
    SetTo(dir, leaf, normalize);
}

BPath::BPath(const entry_ref* ref)
{
    SetTo(ref);
}

status_t BPath::SetTo(const char* path, const char* leaf, bool normalize)
{
    std::string result;
    fStatus = compose(path, leaf, normalize, &result);
    // The result is built apart from fPath, so path may point into this object's own text. Failure
    // discards the old path, unlike Append, which keeps it.
    fPath = fStatus == B_OK ? std::move(result) : std::string();
    return fStatus;
}

status_t BPath::SetTo(const entry_ref* ref)
{
    if (ref == nullptr || ref->directory.empty()) {
        Unset();
        fStatus = B_BAD_VALUE;
        return fStatus;
    }
    // An empty name is allowed and gives the directory itself, which is how a ref to the root is
    // written.
    return SetTo(ref->directory.c_str(), ref->name.c_str());
}

status_t BPath::Append(const char* path, bool normalize)
{
    if (fStatus != B_OK)
        return fStatus;
    if (path == nullptr || path[0] == '\0')
        return B_BAD_VALUE;
    std::string result;
    status_t status = compose(fPath.c_str(), path, normalize, &result);
    if (status == B_OK)
        fPath = std::move(result);
    return status;
}

void BPath::Unset()
{
    fPath.clear();
    fStatus = B_NO_INIT;
}

const char* BPath::Path() const
{
    return fStatus == B_OK ? fPath.c_str() : nullptr;
}

const char* BPath::Leaf() const
{
    if (fStatus != B_OK)
        return nullptr;
    if (fPath == "/")
        return "";
    size_t slash = fPath.rfind('/');
    // The pointer leads into fPath and goes stale when the path changes. Without a slash the whole
    // text is the leaf.
    return fPath.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

status_t BPath::GetParent(BPath* parent) const
{
    if (parent == nullptr)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;

    // A "." or ".." leaf, or a lone relative name, has no parent in its text.
    std::string leaf = Leaf();
    std::string base = fPath;
    if (leaf == "." || leaf == ".." || base.find('/') == std::string::npos) {
        status_t status = normalize(base, &base);
        if (status != B_OK)
            return status;
    }
    if (base == "/")
        return B_ENTRY_NOT_FOUND;
    size_t slash = base.rfind('/');
    // "/a/b" gives "/a", and "/a" has its slash at 0 and gives "/". Working from the copy in base
    // lets parent be this same object.
    return parent->SetTo(slash == 0 ? "/" : base.substr(0, slash).c_str());
}

bool BPath::operator==(const BPath& other) const
{
    return fStatus == other.fStatus && fPath == other.fPath;
}

bool BPath::operator==(const char* path) const
{
    // An uninitialised path equals a null pointer and nothing else. Otherwise the text must match
    // exactly, so "/a/./b" differs from "/a/b".
    if (fStatus != B_OK || path == nullptr)
        return fStatus != B_OK && path == nullptr;
    return fPath == path;
}
