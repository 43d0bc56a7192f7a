// Attribute tree: named elements carrying string attributes, with text and comment
// nodes between them, and its line-oriented text format (writer and forgiving reader).
// Every string in a tree is owned by the tree; lookups hand out borrowed pointers.
#pragma once

#include <cstdio>
#include <memory>

enum : unsigned {
    ATTR_NODE_ROOT = 1,
    ATTR_NODE_ELEMENT = 2,
    ATTR_NODE_TEXT = 3,
    ATTR_NODE_COMMENT = 4,
};

// Flags of attr_tree_write / attr_tree_save.
enum {
    ATTR_WRITE_INDENT = 1,     // one tab per depth level
    ATTR_WRITE_NEWLINES = 2,   // line feeds after nodes
    ATTR_WRITE_TEXT_LINES = 4, // every text node on its own line
};

// Save flags of attr_tree_save.
enum {
    ATTR_SAVE_GZIP = 2,
};

struct AttrPair {
    char *name;  // owned, a valid name
    char *value; // owned, never none
    AttrPair *prev;
    AttrPair *next;
};

struct AttrNode {
    unsigned kind;
    char *name; // element name, text of a text or comment node; none for the root
    AttrPair *first_attr;
    AttrPair *last_attr;
    AttrNode *prev;
    AttrNode *next;
    AttrNode *parent; // none only for the root
    AttrNode *first_child;
    AttrNode *last_child;
};

// A tree is held by its root node.
using AttrTree = AttrNode;

// One row of a binding table; a table ends with a row whose name is none. The address
// points at an int, a double or a char * holding an owned string; a none address skips
// the row.
struct AttrBinding {
    const char *name;
    void *address;
};

// 1 when name is non-empty and made only of name characters, else 0.
int attr_name_valid(const char *name);

// New empty root, or none when memory runs out.
AttrNode *attr_tree_new();
// New element appended under parent (a root or an element); none for an invalid name.
AttrNode *attr_element_add(AttrNode *parent, const char *name);
// New text node appended under parent; none for none or empty text.
AttrNode *attr_text_add(AttrNode *parent, const char *text);
// New comment node appended under parent; none for none text. Each "*/" in the text gets
// its "*" turned into a space so the comment can always be written back.
AttrNode *attr_comment_add(AttrNode *parent, const char *text);
// Frees node with its subtree and attributes and unlinks it from its parent. 0/1.
int attr_node_free(AttrNode *node);

struct AttrNodeFree {
    void operator()(AttrNode *node) const { attr_node_free(node); }
};
using AttrTreePtr = std::unique_ptr<AttrNode, AttrNodeFree>;

// First child of node (attr_child_find) or first later sibling (attr_sibling_find) whose
// kind equals kind (0: any) and whose name equals name (none: any); none if no match.
AttrNode *attr_child_find(const AttrNode *node, const char *name, unsigned kind);
AttrNode *attr_sibling_find(const AttrNode *node, const char *name, unsigned kind);
// The element's attribute of that name, or none.
AttrPair *attr_pair_find(const AttrNode *element, const char *name);

// Sets an attribute on an element (replacing the value in place when present). 0/1.
int attr_set(AttrNode *element, const char *name, const char *value);
// attr_set with the value written as "%i" / "%.15g".
int attr_set_int(AttrNode *element, const char *name, int value);
int attr_set_double(AttrNode *element, const char *name, double value);
// 0 when removed, 1 when there is no such attribute.
int attr_remove(AttrNode *element, const char *name);
// 0 with a borrowed pointer to the value, 1 when absent; out untouched on failure.
int attr_get(const AttrNode *element, const char *name, const char **out);
// Strict decimal conversion of the whole value (trailing whitespace allowed). 0/1;
// out untouched on failure.
int attr_get_int(const AttrNode *element, const char *name, int *out);
int attr_get_double(const AttrNode *element, const char *name, double *out);

// Fills the bound variables from the element's attributes; missing or unconvertible
// numbers leave their variables alone. 1 only when a string copy fails.
int attr_bindings_read(const AttrNode *element, const AttrBinding *ints, const AttrBinding *doubles,
                       const AttrBinding *strings);
// Sets one attribute per row: ints, then doubles, then strings. 1 at the first failure
// (a none string fails).
int attr_bindings_write(AttrNode *element, const AttrBinding *ints, const AttrBinding *doubles,
                        const AttrBinding *strings);

// New string with '"', '&', '{' and '}' escaped; with_quote 0 leaves '"' alone (names).
// None when text is none or memory runs out.
char *attr_escape(const char *text, int with_quote);
// New zero-terminated copy of the length bytes at span with every escape sequence that
// lies wholly inside the span decoded. None when span is none or memory runs out.
char *attr_unescape(const char *span, long length);

// Writes node and its subtree to stream; a root's children are written at depth + 1.
void attr_tree_write(FILE *stream, int depth, const AttrNode *node, int flags);
// New malloc'd text (caller frees) of node written as attr_tree_write writes it at depth
// -1, its byte count in *length (the text is zero-terminated too). None when memory runs
// out.
char *attr_tree_text(const AttrNode *node, int flags, size_t *length);
// Writes node to path as text (a root at depth -1), gzip-compressed with ATTR_SAVE_GZIP.
// 0/1.
int attr_tree_save(const AttrNode *node, const char *path, int write_flags, int save_flags);
// Parses the buffer in place: its last byte is borrowed as the terminator and restored.
// Nodes go under root (a new root when none). Returns the root, or none for a none buffer,
// a length below 1 or no memory (a construct dropped for want of memory fails the whole
// parse; with a given root, what was added stays); errors gets the count of bad constructs.
AttrNode *attr_tree_parse(AttrNode *root, char *buffer, long length, int *errors);
// Reads path whole (gzip detected; compressed set to 1 when it was) and parses it. None
// when the file cannot be read.
AttrNode *attr_tree_load(AttrNode *root, const char *path, int *errors, int *compressed);
