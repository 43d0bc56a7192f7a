#include "kit/attr_tree.h"

#include "kit/file_util.h"
#include "kit/text_util.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

namespace {

// Bytes from 0x80 up all count as name characters, so UTF-8 names pass without being decoded.
bool is_name_char(unsigned char c) {
    return c == '-' || c == '.' || c == ':' || c == '_' || (c >= '0' && c <= '9') ||
           (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

// The terminating zero is not a space, which is what stops skip_space at the end of the buffer.
bool is_space(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// The copy comes from malloc because the tree releases its strings with free; null means out of
// memory.
char *copy_text(const char *text) {
    size_t len = strlen(text);
    char *copy = static_cast<char *>(malloc(len + 1));
    if (copy != nullptr) {
        memcpy(copy, text, len + 1);
    }
    return copy;
}

// Both children and attributes are doubly linked lists held by first and last pointers.
template <class T> void list_append(T *&first, T *&last, T *item) {
    // item->next is not set here: it must already be null, as calloc leaves it in a new node or
    // pair.
    item->prev = last;
    if (last != nullptr) {
        last->next = item;
    } else {
        first = item;
    }
    last = item;
}

// Either neighbour may be missing, in which case the list's own first or last pointer takes the
// change instead. The item must be in this very list, or the wrong ends would be moved.
template <class T> void list_unlink(T *&first, T *&last, T *item) {
    if (item->prev != nullptr) {
        item->prev->next = item->next;
    } else {
        first = item->next;
    }
    if (item->next != nullptr) {
        item->next->prev = item->prev;
    } else {
        last = item->prev;
    }
    // Cleared last, since both branches above still read the links.
    item->prev = item->next = nullptr;
}

// Takes over name, which must come from malloc: it is released even when the node cannot be made,
// so callers must not free it afterwards. The name field holds an element's name, a text's content
// or a comment's body; it is null for the root and for an empty comment. Without a parent the node
// stands alone.
AttrNode *node_new(AttrNode *parent, unsigned kind, char *name) {
    AttrNode *node = static_cast<AttrNode *>(calloc(1, sizeof(AttrNode)));
    if (node == nullptr) {
        free(name);
        return nullptr;
    }
    node->kind = kind;
    node->name = name;
    if (parent != nullptr) {
        node->parent = parent;
        list_append(parent->first_child, parent->last_child, node);
    }
    return node;
}

bool can_have_children(const AttrNode *node) {
    return node != nullptr && (node->kind == ATTR_NODE_ROOT || node->kind == ATTR_NODE_ELEMENT);
}

// Leaves the list empty but keeps the node itself; next is read before the pair holding it is
// freed.
void free_attrs(AttrNode *node) {
    AttrPair *pair = node->first_attr;
    while (pair != nullptr) {
        AttrPair *next = pair->next;
        free(pair->name);
        free(pair->value);
        free(pair);
        pair = next;
    }
    node->first_attr = node->last_attr = nullptr;
}

// Siblings are linked only through a parent's list, so a node without a parent has nothing to
// detach from.
void unlink_node(AttrNode *node) {
    AttrNode *parent = node->parent;
    if (parent == nullptr) {
        return;
    }
    list_unlink(parent->first_child, parent->last_child, node);
    node->parent = nullptr;
}

// Takes over value and frees it on failure, but copies name. It does not look for an existing
// attribute of that name; callers check first to keep names unique within an element.
AttrPair *pair_append(AttrNode *element, const char *name, char *value) {
    AttrPair *pair = static_cast<AttrPair *>(calloc(1, sizeof(AttrPair)));
    // A failed pair leaves name_copy null too, so the one test below covers both allocations.
    char *name_copy = pair != nullptr ? copy_text(name) : nullptr;
    if (name_copy == nullptr) {
        free(pair);
        free(value);
        return nullptr;
    }
    pair->name = name_copy;
    pair->value = value;
    list_append(element->first_attr, element->last_attr, pair);
    return pair;
}

const char *skip_space(const char *p) {
    while (is_space(*p)) {
        p++;
    }
    return p;
}

const char *skip_name(const char *p) {
    while (*p != '\0' && is_name_char(static_cast<unsigned char>(*p))) {
        p++;
    }
    return p;
}

// One character and the sequence that stands for it; len must equal the length of seq, because
// both the size count and the copying rely on it.
struct Escape {
    char c;
    const char *seq;
    size_t len;
};

// Used for writing and for reading alike. Each sequence is longer than the one character it
// replaces, and attr_unescape sizes its buffer on that.
constexpr Escape ESCAPES[] = {
    {'"', "&quot;", 6},
    {'&', "&amp;", 5},
    {'{', "&ocb;", 5},
    {'}', "&ccb;", 5},
};

// with_quote of 0 exempts only the quote; braces and ampersands are found either way.
const Escape *escape_for(char c, int with_quote) {
    for (const Escape &e : ESCAPES) {
        if (e.c == c && (with_quote || c != '"')) {
            return &e;
        }
    }
    return nullptr;
}

// The first node from start on along the sibling chain that matches name and kind.
AttrNode *first_match(AttrNode *start, const char *name, unsigned kind) {
    for (AttrNode *c = start; c != nullptr; c = c->next) {
        // A kind of 0 accepts any kind and a null name any name. Since a text node keeps its
        // content in name, a search by name with kind 0 can also hit a text that reads the same.
        if ((kind == 0 || c->kind == kind) &&
            (name == nullptr || (c->name != nullptr && strcmp(c->name, name) == 0))) {
            return c;
        }
    }
    return nullptr;
}

// ---- writer ----

void write_indent(FILE *stream, int depth, int flags) {
    if ((flags & ATTR_WRITE_INDENT) == 0) {
        return;
    }
    for (int i = 0; i < depth; i++) {
        fputc('\t', stream);
    }
}

bool is_text(const AttrNode *node) {
    return node != nullptr && node->kind == ATTR_NODE_TEXT;
}

// Writes a node without its children. Returns true when the caller should go on with the
// children (an element that has some and whose opening was written whole).
bool write_open(FILE *stream, int depth, const AttrNode *node, int flags) {
    bool newlines = (flags & ATTR_WRITE_NEWLINES) != 0;
    switch (node->kind) {
    case ATTR_NODE_COMMENT:
        write_indent(stream, depth, flags);
        // An empty comment has a null name, which must not reach %s. The body goes out unescaped;
        // attr_comment_add has already broken up any end mark inside it.
        fprintf(stream, "/*%s*/", node->name != nullptr ? node->name : "");
        if (newlines) {
            fputc('\n', stream);
        }
        return false;
    case ATTR_NODE_TEXT: {
        bool lines = (flags & ATTR_WRITE_TEXT_LINES) != 0;
        // Without ATTR_WRITE_TEXT_LINES neighbouring texts share a line: only the first of a run
        // is indented, and only the last ends the line. Texts a and b come out as "a" "b" and then
        // the newline.
        if (lines || !is_text(node->prev)) {
            write_indent(stream, depth, flags);
        }
        char *esc = attr_escape(node->name, 1);
        if (esc == nullptr) {
            return false;
        }
        fprintf(stream, "\"%s\"", esc);
        free(esc);
        if (newlines) {
            fputc(lines || !is_text(node->next) ? '\n' : ' ', stream);
        }
        return false;
    }
    case ATTR_NODE_ELEMENT: {
        write_indent(stream, depth, flags);
        char *esc = attr_escape(node->name, 0);
        if (esc == nullptr) {
            return false;
        }
        fprintf(stream, "{ %s", esc);
        free(esc);
        // Attributes go out in list order, so a tree that is read and written again keeps their
        // order.
        for (const AttrPair *pair = node->first_attr; pair != nullptr; pair = pair->next) {
            char *name = attr_escape(pair->name, 0);
            char *value = name != nullptr ? attr_escape(pair->value, 1) : nullptr;
            if (value == nullptr) {
                free(name);
                return false;
            }
            fprintf(stream, " %s=%c%s%c", name, '"', value, '"');
            free(name);
            free(value);
        }
        // A childless element closes on its own line, as in { a x="1" }, and returning false keeps
        // write_close from being called for it.
        if (node->first_child == nullptr) {
            fputs(" }", stream);
            if (newlines) {
                fputc('\n', stream);
            }
            return false;
        }
        fputc(newlines ? '\n' : ' ', stream);
        return true;
    }
    // The root has no text of its own; it only passes the walk on to its children.
    case ATTR_NODE_ROOT:
        return node->first_child != nullptr;
    default:
        return false;
    }
}

// Called once the last child of cur is done, with the depth its opening had. The root gets no
// brace, as it never wrote one.
void write_close(FILE *stream, int depth, const AttrNode *node, int flags) {
    if (node->kind != ATTR_NODE_ELEMENT) {
        return;
    }
    write_indent(stream, depth, flags);
    fputc('}', stream);
    if ((flags & ATTR_WRITE_NEWLINES) != 0) {
        fputc('\n', stream);
    }
}

// ---- reader ----

struct Parser {
    const char *p;
    AttrNode *parent;
    int errors = 0;
    bool out_of_memory = false; // some construct was dropped for want of memory
};

// Reads the attributes of an opening; element may be none (attributes are dropped).
// Returns false when an attribute is malformed: the parse must not read on.
bool parse_attributes(Parser &ps, AttrNode *element) {
    // Duplicate names in one opening replace in place; an index keeps long openings linear.
    std::unordered_map<std::string, AttrPair *> index;
    for (;;) {
        const char *name = skip_space(ps.p);
        const char *name_end = skip_name(name);
        // No name here means the attributes are over. The cursor is left on whatever follows, a
        // brace, quote or comment, for parse_step to handle.
        if (name_end == name) {
            ps.p = name;
            return true;
        }
        const char *q = skip_space(name_end);
        if (*q != '=') {
            return false;
        }
        q = skip_space(q + 1);
        if (*q != '"') {
            return false;
        }
        const char *value = q + 1;
        // The first raw quote ends the value, as a quote inside it is written as &quot;.
        const char *value_end = strchr(value, '"');
        if (value_end == nullptr) {
            return false;
        }
        // Moved on before anything is stored, so that the continue statements below go to the next
        // attribute instead of reading this one again.
        ps.p = value_end + 1;
        if (element == nullptr) {
            continue;
        }
        char *dname = attr_unescape(name, name_end - name);
        char *dvalue = dname != nullptr ? attr_unescape(value, value_end - value) : nullptr;
        if (dvalue == nullptr) {
            free(dname);
            ps.errors++;
            ps.out_of_memory = true;
            continue;
        }
        // The index allocates its keys: want of memory there drops this attribute only.
        bool value_owned = false;
        try {
            auto it = index.find(dname);
            if (it != index.end()) {
                // For { a x="1" x="2" } the second x lands here: the pair keeps its place in the
                // list and its value becomes 2.
                free(it->second->value);
                it->second->value = dvalue;
                value_owned = true;
            } else if (AttrPair *pair = pair_append(element, dname, dvalue)) {
                value_owned = true;
                index.emplace(dname, pair);
            } else {
                value_owned = true; // pair_append released it
                ps.errors++;
                ps.out_of_memory = true;
            }
        } catch (const std::bad_alloc &) {
            if (!value_owned) {
                free(dvalue);
            }
            ps.errors++;
            ps.out_of_memory = true;
        }
        // Only a working copy in every branch: both the pair and the index hold their own.
        free(dname);
    }
}

// One construct at ps.p (after whitespace). Returns false when the parse stops.
bool parse_step(Parser &ps) {
    const char c = *ps.p;
    if (c == '{') {
        const char *name = skip_space(ps.p + 1);
        const char *name_end = skip_name(name);
        // A brace without a name counts as an error and opens no element; reading goes on at the
        // character after it.
        if (name_end == name) {
            ps.errors++;
            ps.p = name;
            return true;
        }
        char *copy = static_cast<char *>(malloc(size_t(name_end - name) + 1));
        AttrNode *element = nullptr;
        if (copy != nullptr) {
            memcpy(copy, name, size_t(name_end - name));
            copy[name_end - name] = '\0';
            element = node_new(ps.parent, ATTR_NODE_ELEMENT, copy);
        }
        ps.p = name_end;
        // Runs even when the element could not be made, so that the cursor still gets past the
        // attributes.
        bool ok = parse_attributes(ps, element);
        if (element != nullptr) {
            // From here on new nodes go into this element, until its closing brace moves parent
            // back up.
            ps.parent = element;
        } else {
            ps.errors++;
            ps.out_of_memory = true;
        }
        if (!ok) {
            ps.errors++;
        }
        return ok;
    }
    if (c == '}') {
        // A node without a parent is the top of the tree, so this brace has no opening to match
        // and the parse ends.
        if (ps.parent->parent == nullptr) {
            ps.errors++;
            return false;
        }
        ps.parent = ps.parent->parent;
        ps.p++;
        return true;
    }
    if (c == '/') {
        if (ps.p[1] != '*') {
            return false;
        }
        const char *body = ps.p + 2;
        const char *end = strstr(body, "*/");
        if (end == nullptr) {
            ps.errors += 2;
            return false;
        }
        // attr_comment_add needs a terminated string and makes its own copy, so this one is freed
        // again below.
        char *copy = static_cast<char *>(malloc(size_t(end - body) + 1));
        if (copy == nullptr) {
            ps.errors++;
            ps.out_of_memory = true;
        } else {
            memcpy(copy, body, size_t(end - body));
            copy[end - body] = '\0';
            if (attr_comment_add(ps.parent, copy) == nullptr) {
                ps.errors++;
                ps.out_of_memory = true;
            }
            free(copy);
        }
        ps.p = end + 2;
        return true;
    }
    if (c == '"') {
        const char *body = ps.p + 1;
        const char *end = strchr(body, '"');
        bool closed = end != nullptr;
        if (!closed) {
            end = body + strlen(body);
        }
        // Stays false for an empty "" too, which makes no node and is counted as an error.
        bool made = false;
        if (end != body) {
            char *text = attr_unescape(body, end - body);
            // The unescaped text is handed straight to node_new, which keeps it or frees it, so
            // there is nothing to release here.
            made = text != nullptr && node_new(ps.parent, ATTR_NODE_TEXT, text) != nullptr;
        }
        if (!closed) {
            // The rest of the buffer became the text (when there was any): one error.
            ps.errors++;
            return false;
        }
        if (!made) {
            ps.errors++;
            ps.out_of_memory = end != body;
        }
        ps.p = end + 1;
        return true;
    }
    return false;
}

} // namespace

// Valid means not empty and made of name characters to the very end: "a-b" passes, "a b" stops at
// the space and fails. The reader ends a name at the same characters, so a name accepted here is
// read back whole.
int attr_name_valid(const char *name) {
    if (name == nullptr || *name == '\0') {
        return 0;
    }
    return *skip_name(name) == '\0' ? 1 : 0;
}

AttrNode *attr_tree_new() {
    return node_new(nullptr, ATTR_NODE_ROOT, nullptr);
}

// Returns null for a bad parent, a bad name or lack of memory alike. The new element becomes the
// parent's last child and belongs to it.
AttrNode *attr_element_add(AttrNode *parent, const char *name) {
    if (!can_have_children(parent) || !attr_name_valid(name)) {
        return nullptr;
    }
    char *copy = copy_text(name);
    return copy != nullptr ? node_new(parent, ATTR_NODE_ELEMENT, copy) : nullptr;
}

// Empty text is refused, unlike an empty comment, because "" makes no node when read back.
AttrNode *attr_text_add(AttrNode *parent, const char *text) {
    if (!can_have_children(parent) || text == nullptr || *text == '\0') {
        return nullptr;
    }
    char *copy = copy_text(text);
    return copy != nullptr ? node_new(parent, ATTR_NODE_TEXT, copy) : nullptr;
}

AttrNode *attr_comment_add(AttrNode *parent, const char *text) {
    if (!can_have_children(parent) || text == nullptr) {
        return nullptr;
    }
    char *copy = nullptr;
    if (*text != '\0') {
        copy = copy_text(text);
        if (copy == nullptr) {
            return nullptr;
        }
        for (char *p = strstr(copy, "*/"); p != nullptr; p = strstr(p + 1, "*/")) {
            *p = ' ';
        }
    }
    return node_new(parent, ATTR_NODE_COMMENT, copy);
}

// Detaches node from its parent first, then frees it and all below it. Returns 1 for null,
// otherwise 0. Pointers to any node or attribute value in the subtree are dead afterwards.
int attr_node_free(AttrNode *node) {
    if (node == nullptr) {
        return 1;
    }
    unlink_node(node);
    // Iterative post-order: deeply nested input must not exhaust the stack.
    AttrNode *cur = node;
    for (;;) {
        while (cur->first_child != nullptr) {
            cur = cur->first_child;
        }
        // The starting node counts as having no parent, which ends the loop once it is freed. For
        // the others the link is taken before cur goes.
        AttrNode *parent = cur == node ? nullptr : cur->parent;
        if (parent != nullptr) {
            // Taking the freed leaf off the front of its parent's list lets the next round descend
            // into the following sibling, and free the parent itself once none is left.
            parent->first_child = cur->next;
            if (cur->next != nullptr) {
                cur->next->prev = nullptr;
            } else {
                parent->last_child = nullptr;
            }
        }
        free_attrs(cur);
        free(cur->name);
        free(cur);
        if (parent == nullptr) {
            return 0;
        }
        cur = parent;
    }
}

AttrNode *attr_child_find(const AttrNode *node, const char *name, unsigned kind) {
    return node != nullptr ? first_match(node->first_child, name, kind) : nullptr;
}

// Starts after node, so attr_child_find followed by repeated calls here with the same name and
// kind visits every match once.
AttrNode *attr_sibling_find(const AttrNode *node, const char *name, unsigned kind) {
    return node != nullptr ? first_match(node->next, name, kind) : nullptr;
}

AttrPair *attr_pair_find(const AttrNode *element, const char *name) {
    if (element == nullptr || name == nullptr) {
        return nullptr;
    }
    for (AttrPair *pair = element->first_attr; pair != nullptr; pair = pair->next) {
        // Names compare byte by byte, so case matters; pair->name is never null, since pair_append
        // makes no pair without it.
        if (strcmp(pair->name, name) == 0) {
            return pair;
        }
    }
    return nullptr;
}

int attr_set(AttrNode *element, const char *name, const char *value) {
    if (element == nullptr || element->kind != ATTR_NODE_ELEMENT || !attr_name_valid(name) ||
        value == nullptr) {
        return 1;
    }
    // Copied before the old value is freed: a failed copy leaves the attribute as it was, and
    // value may even point at the attribute's current text.
    char *copy = copy_text(value);
    if (copy == nullptr) {
        return 1;
    }
    if (AttrPair *pair = attr_pair_find(element, name)) {
        free(pair->value);
        pair->value = copy;
        return 0;
    }
    return pair_append(element, name, copy) != nullptr ? 0 : 1;
}

int attr_set_int(AttrNode *element, const char *name, int value) {
    char buf[32];
    snprintf(buf, sizeof buf, "%i", value);
    return attr_set(element, name, buf);
}

int attr_set_double(AttrNode *element, const char *name, double value) {
    char buf[64];
    // Fifteen significant digits keep 0.1 as 0.1 instead of 0.10000000000000001, at the price that
    // 0.1 + 0.2 is stored as 0.3.
    snprintf(buf, sizeof buf, "%.15g", value);
    return attr_set(element, name, buf);
}

int attr_remove(AttrNode *element, const char *name) {
    AttrPair *pair = attr_pair_find(element, name);
    if (pair == nullptr) {
        return 1;
    }
    list_unlink(element->first_attr, element->last_attr, pair);
    free(pair->name);
    free(pair->value);
    free(pair);
    return 0;
}

// Hands out the element's own string, not a copy. It must not be freed, and it stays valid until
// the attribute is set again or removed, or the node is freed.
int attr_get(const AttrNode *element, const char *name, const char **out) {
    const AttrPair *pair = attr_pair_find(element, name);
    if (pair == nullptr || out == nullptr) {
        return 1;
    }
    *out = pair->value;
    return 0;
}

int attr_get_int(const AttrNode *element, const char *name, int *out) {
    const char *value = nullptr;
    if (out == nullptr || attr_get(element, name, &value) != 0) {
        return 1;
    }
    return text_to_int(value, out, nullptr, 1);
}

int attr_get_double(const AttrNode *element, const char *name, double *out) {
    const char *value = nullptr;
    if (out == nullptr || attr_get(element, name, &value) != 0) {
        return 1;
    }
    return text_to_double(value, out, nullptr, 1);
}

// Each table ends at a row with a null name, and a null table is skipped. Attributes the element
// lacks leave their variables alone, so defaults can be set beforehand. Only a failed string copy
// stops the reading with 1, and the variables filled by then keep their new values.
int attr_bindings_read(const AttrNode *element, const AttrBinding *ints, const AttrBinding *doubles,
                       const AttrBinding *strings) {
    if (element == nullptr) {
        return 1;
    }
    for (const AttrBinding *row = ints; row != nullptr && row->name != nullptr; row++) {
        if (row->address != nullptr) {
            attr_get_int(element, row->name, static_cast<int *>(row->address));
        }
    }
    for (const AttrBinding *row = doubles; row != nullptr && row->name != nullptr; row++) {
        if (row->address != nullptr) {
            attr_get_double(element, row->name, static_cast<double *>(row->address));
        }
    }
    for (const AttrBinding *row = strings; row != nullptr && row->name != nullptr; row++) {
        const char *value = nullptr;
        if (row->address == nullptr || attr_get(element, row->name, &value) != 0) {
            continue;
        }
        char *copy = copy_text(value);
        if (copy == nullptr) {
            return 1;
        }
        char **slot = static_cast<char **>(row->address);
        // The slot must hold null or a malloc'ed string on entry, because it is freed here;
        // afterwards the caller owns the copy.
        free(*slot);
        *slot = copy;
    }
    return 0;
}

// Stops at the first attribute that cannot be set, leaving the earlier ones in place. A string
// variable must not be null, as attr_set refuses that and the call returns 1.
int attr_bindings_write(AttrNode *element, const AttrBinding *ints, const AttrBinding *doubles,
                        const AttrBinding *strings) {
    if (element == nullptr) {
        return 1;
    }
    for (const AttrBinding *row = ints; row != nullptr && row->name != nullptr; row++) {
        if (row->address != nullptr &&
            attr_set_int(element, row->name, *static_cast<const int *>(row->address)) != 0) {
            return 1;
        }
    }
    for (const AttrBinding *row = doubles; row != nullptr && row->name != nullptr; row++) {
        if (row->address != nullptr &&
            attr_set_double(element, row->name, *static_cast<const double *>(row->address)) != 0) {
            return 1;
        }
    }
    for (const AttrBinding *row = strings; row != nullptr && row->name != nullptr; row++) {
        if (row->address != nullptr &&
            attr_set(element, row->name, *static_cast<char *const *>(row->address)) != 0) {
            return 1;
        }
    }
    return 0;
}

// Two passes: the first adds up the exact size, the second fills it. "a{b" needs 1 + 5 + 1 = 7
// bytes and a terminator, and becomes "a&ocb;b". The caller frees the result.
char *attr_escape(const char *text, int with_quote) {
    if (text == nullptr) {
        return nullptr;
    }
    size_t len = 0;
    for (const char *p = text; *p != '\0'; p++) {
        const Escape *e = escape_for(*p, with_quote);
        len += e != nullptr ? e->len : 1;
    }
    char *out = static_cast<char *>(malloc(len + 1));
    if (out == nullptr) {
        return nullptr;
    }
    char *o = out;
    for (const char *p = text; *p != '\0'; p++) {
        if (const Escape *e = escape_for(*p, with_quote)) {
            memcpy(o, e->seq, e->len);
            o += e->len;
        } else {
            *o++ = *p;
        }
    }
    *o = '\0';
    return out;
}

// The span need not be terminated, as length alone bounds it. Decoding is a single pass, so
// "&amp;ocb;" gives "&ocb;" and is not decoded further. An ampersand that starts no known sequence
// is copied as it stands.
char *attr_unescape(const char *span, long length) {
    if (span == nullptr || length < 0) {
        return nullptr;
    }
    // Decoding only shrinks, so the span's length bounds the result; shrink afterwards.
    char *out = static_cast<char *>(malloc(size_t(length) + 1));
    if (out == nullptr) {
        return nullptr;
    }
    size_t o = 0;
    for (long i = 0; i < length;) {
        const Escape *hit = nullptr;
        if (span[i] == '&') {
            for (const Escape &e : ESCAPES) {
                // The remaining length is checked first, so a sequence cut off at the end of the
                // span is not compared past it.
                if (size_t(length - i) >= e.len && memcmp(span + i, e.seq, e.len) == 0) {
                    hit = &e;
                    break;
                }
            }
        }
        if (hit != nullptr) {
            out[o++] = hit->c;
            i += long(hit->len);
        } else {
            out[o++] = span[i++];
        }
    }
    out[o] = '\0';
    if (o < size_t(length)) {
        // When realloc fails the old block is still valid, so the larger buffer is simply kept.
        if (char *shrunk = static_cast<char *>(realloc(out, o + 1))) {
            out = shrunk;
        }
    }
    return out;
}

// Writes node and what is below it, but not its siblings. With root > a > b, b is written at depth
// 1, then the climb closes a at depth 0, reaches the root and ends.
void attr_tree_write(FILE *stream, int depth, const AttrNode *node, int flags) {
    if (stream == nullptr || node == nullptr) {
        return;
    }
    // Iterative walk (no recursion): a tree read from hostile text may nest very deeply.
    const AttrNode *cur = node;
    int d = depth;
    for (;;) {
        if (write_open(stream, d, cur, flags)) {
            cur = cur->first_child;
            d++;
            continue;
        }
        // Climbs while there is no next sibling, closing each element it leaves; stopping at node
        // keeps the walk from running on into the tree around it.
        while (cur != node && cur->next == nullptr) {
            cur = cur->parent;
            d--;
            write_close(stream, d, cur, flags);
        }
        if (cur == node) {
            return;
        }
        cur = cur->next;
    }
}

// Returns malloc'ed text that the caller frees, or null on failure; length must not be null.
char *attr_tree_text(const AttrNode *node, int flags, size_t *length) {
    char *data = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&data, &size);
    if (stream == nullptr) {
        return nullptr;
    }
    attr_tree_write(stream, -1, node, flags);
    const bool failed = std::ferror(stream) != 0;
    // The stream sets data and size for good only when it is closed, so both are read after this.
    // The error flag has to be taken before, as the stream is gone then.
    if (std::fclose(stream) != 0 || failed) {
        std::free(data);
        return nullptr;
    }
    *length = size;
    return data;
}

int attr_tree_save(const AttrNode *node, const char *path, int write_flags, int save_flags) {
    if (node == nullptr || path == nullptr) {
        return 1;
    }
    FILE *fp = fopen(path, "w");
    if (fp == nullptr) {
        return 1;
    }
    // The root writes nothing itself, so starting it at -1 puts its children at depth 0; any other
    // node is itself the outermost level.
    attr_tree_write(fp, node->kind == ATTR_NODE_ROOT ? -1 : 0, node, write_flags);
    bool failed = ferror(fp) != 0;
    // Buffered bytes may reach the disk only at fclose, so its result counts as a write error too.
    // It must also come before file_load below, which reads the file back to compress it.
    if (fclose(fp) != 0 || failed) {
        return 1;
    }
    if ((save_flags & ATTR_SAVE_GZIP) == 0) {
        return 0;
    }
    int64_t length = 0;
    char *data = file_load(path, &length, 0, nullptr);
    if (data == nullptr) {
        return 1;
    }
    int rc = file_save(path, data, length, FILE_SAVE_GZIP);
    free(data);
    return rc;
}

// Reads into root, or into a new tree when root is null. Malformed text still returns the nodes
// read up to that point, so the caller must look at errors to tell a full read from a partial one.
AttrNode *attr_tree_parse(AttrNode *root, char *buffer, long length, int *errors) {
    if (buffer == nullptr || length < 1) {
        return nullptr;
    }
    const bool own_root = root == nullptr;
    if (own_root) {
        root = attr_tree_new();
        if (root == nullptr) {
            return nullptr;
        }
    }
    char saved = buffer[length - 1];
    // The last byte of the buffer is lent to the terminator and put back afterwards, so the buffer
    // must be writable and length should count one byte past the text: "{ a }" is 5 bytes and
    // needs a length of 6, or its closing brace is lost.
    buffer[length - 1] = '\0';
    Parser ps{buffer, root};
    try {
        for (;;) {
            ps.p = skip_space(ps.p);
            if (*ps.p == '\0' || !parse_step(ps)) {
                break;
            }
        }
    } catch (const std::bad_alloc &) {
        ps.out_of_memory = true;
    }
    buffer[length - 1] = saved;
    if (errors != nullptr) {
        *errors = ps.errors;
    }
    if (ps.out_of_memory) {
        // Half a tree would be taken for the whole text: none rather than a part.
        if (own_root) {
            attr_node_free(root);
        }
        return nullptr;
    }
    return root;
}

AttrNode *attr_tree_load(AttrNode *root, const char *path, int *errors, int *compressed) {
    if (path == nullptr) {
        return nullptr;
    }
    int64_t length = 0;
    int kind = 0;
    char *data = file_load(path, &length, FILE_LOAD_TERMINATE | FILE_LOAD_GZIP, &kind);
    if (data == nullptr) {
        return nullptr;
    }
    if (compressed != nullptr) {
        *compressed = kind == FILE_KIND_GZIP ? 1 : 0;
    }
    // length + 1 is passed on as a long below and must not overflow.
    if (length >= LONG_MAX) {
        free(data);
        return nullptr;
    }
    // The terminator after the contents is the byte the parser borrows, so the file's own
    // last byte is read as text too.
    AttrNode *result = attr_tree_parse(root, data, length + 1, errors);
    // The nodes hold their own copies of names and values, so the buffer can go as soon as the
    // parse is done.
    free(data);
    return result;
}
