// Attribute-tree text: the forgiving reader on any bytes. The buffer must come back with
// its borrowed last byte restored, and the tree written (with each set of write flags)
// and parsed again must be the same tree.
#include "fuzz/fuzz_common.h"
#include "kit/attr_tree.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A missing string equals only another missing one, so null and "" count as different and strcmp
// never receives a null.
bool same_string(const char *a, const char *b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return std::strcmp(a, b) == 0;
}

// Order counts as well as content: the same attributes or children in another sequence make the
// trees differ.
bool same_tree(const AttrNode *a, const AttrNode *b) {
    if (a->kind != b->kind || !same_string(a->name, b->name)) {
        return false;
    }
    const AttrPair *pa = a->first_attr;
    const AttrPair *pb = b->first_attr;
    for (; pa != nullptr && pb != nullptr; pa = pa->next, pb = pb->next) {
        if (!same_string(pa->name, pb->name) || !same_string(pa->value, pb->value)) {
            return false;
        }
    }
    // The loop stops at the end of the shorter list, so a pair left over here means unequal
    // counts, such as 2 against 3.
    if (pa != nullptr || pb != nullptr) {
        return false;
    }
    const AttrNode *ca = a->first_child;
    const AttrNode *cb = b->first_child;
    for (; ca != nullptr && cb != nullptr; ca = ca->next, cb = cb->next) {
        // check_links runs only on the first tree, so the parent links of the reparsed one are
        // tested here.
        if (ca->parent != a || cb->parent != b || !same_tree(ca, cb)) {
            return false;
        }
    }
    return ca == nullptr && cb == nullptr;
}

// Links must agree in both directions and names must stay valid.
void check_links(const AttrNode *node) {
    const AttrNode *prev = nullptr;
    for (const AttrNode *c = node->first_child; c != nullptr; c = c->next) {
        FUZZ_CHECK(c->prev == prev && c->parent == node);
        FUZZ_CHECK(c->kind >= ATTR_NODE_ELEMENT && c->kind <= ATTR_NODE_COMMENT);
        if (c->kind == ATTR_NODE_ELEMENT) {
            FUZZ_CHECK(attr_name_valid(c->name) == 1);
        } else if (c->kind == ATTR_NODE_TEXT) {
            FUZZ_CHECK(c->name != nullptr && c->name[0] != 0);
        }
        if (c->kind != ATTR_NODE_ELEMENT) {
            FUZZ_CHECK(c->first_child == nullptr && c->first_attr == nullptr);
        }
        check_links(c);
        prev = c;
    }
    // With no children prev is still null, so an empty list must have a null last_child too.
    FUZZ_CHECK(node->last_child == prev);
    const AttrPair *prev_pair = nullptr;
    for (const AttrPair *p = node->first_attr; p != nullptr; p = p->next) {
        FUZZ_CHECK(p->prev == prev_pair && attr_name_valid(p->name) == 1 && p->value != nullptr);
        prev_pair = p;
    }
    FUZZ_CHECK(node->last_attr == prev_pair);
}

std::string write_tree(const AttrNode *root, int flags) {
    char *text = nullptr;
    size_t length = 0;
    FILE *stream = open_memstream(&text, &length);
    FUZZ_CHECK(stream != nullptr);
    attr_tree_write(stream, -1, root, flags);
    // Closing flushes the stream and makes text and length final; they must not be read before
    // this. The buffer is then the caller's to free.
    std::fclose(stream);
    std::string out(text, length);
    std::free(text);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // Exactly size bytes with no terminator, so a parser reading past the end leaves the
    // allocation, where a memory checker can notice.
    char *buffer = static_cast<char *>(std::malloc(size));
    std::memcpy(buffer, data, size);
    // Starts at -1, which the check for errors >= 0 rejects, so the parser has to store a count.
    int errors = -1;
    AttrTreePtr tree(attr_tree_parse(nullptr, buffer, static_cast<long>(size), &errors));
    FUZZ_CHECK(tree != nullptr && tree->kind == ATTR_NODE_ROOT && tree->parent == nullptr);
    FUZZ_CHECK(errors >= 0);
    FUZZ_CHECK(buffer[size - 1] == static_cast<char>(data[size - 1]));
    // Freed before the tree is walked: nodes must own their strings, since a pointer into the
    // buffer would now dangle.
    std::free(buffer);
    check_links(tree.get());

    // 0 to 7 covers every combination of the three lowest flag bits.
    for (int flags = 0; flags < 8; flags++) {
        // The reader borrows the last byte, so the written text gets one more.
        std::string text = write_tree(tree.get(), flags) + "\n";
        // The parser gets a copy because it writes to its buffer; text stays intact for the
        // failure message.
        std::string copy = text;
        int again_errors = -1;
        AttrTreePtr again(
            attr_tree_parse(nullptr, &copy[0], static_cast<long>(copy.size()), &again_errors));
        FUZZ_CHECK(again != nullptr);
        // Tested before FUZZ_CHECK so that the flags and written text are printed before the
        // abort.
        if (again_errors != 0 || !same_tree(tree.get(), again.get())) {
            std::fprintf(stderr, "flags %d, %d errors, written:\n%s", flags, again_errors,
                         text.c_str());
            FUZZ_CHECK(again_errors == 0 && same_tree(tree.get(), again.get()));
        }
    }
    return 0;
}
