// ZIP reader on archives given as temporary files. Every entry handed to the callback
// must be whole (its size in bytes readable, its name terminated); the entries written
// again with the writer must read back the same. Recovery hands over at least what the
// strict read did, explains any damage, and a small bound on the declared total refuses
// before any entry is read.
#include "fuzz/fuzz_common.h"
#include "kit/zip.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Item {
    std::string name;
    std::string data;
    int compress;
};

int collect(ZipEntry *entry, void *user_data) {
    auto *items = static_cast<std::vector<Item> *>(user_data);
    FUZZ_CHECK(entry->name != nullptr);
    FUZZ_CHECK(entry->size == 0 || entry->data != nullptr);
    FUZZ_CHECK(entry->archive_name != nullptr && entry->archive_path != nullptr);
    FUZZ_CHECK(entry->compress == 0 || entry->compress == 1);
    items->push_back(Item{entry->name, std::string(entry->data ? entry->data : "", entry->size),
                          entry->compress});
    // Every other entry is kept by the callback, which then frees it itself.
    if (items->size() % 2 == 0 && entry->data != nullptr) {
        std::free(entry->data);
        return ZIP_KEEP_DATA;
    }
    return 0;
}

struct Supply {
    const std::vector<Item> *items;
    size_t next;
};

int supply(ZipEntry *entry, void *user_data) {
    auto *s = static_cast<Supply *>(user_data);
    if (s->next == s->items->size()) {
        return ZIP_STOP;
    }
    const Item &item = (*s->items)[s->next++];
    entry->name = const_cast<char *>(item.name.c_str());
    entry->data = const_cast<char *>(item.data.data());
    entry->size = item.data.size();
    entry->compress = static_cast<int>(s->next % 2);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string path = fuzz::scratch_write("input.zip", data, size);
    std::vector<Item> items;
    int result = zip_read(path.c_str(), collect, &items);
    FUZZ_CHECK(result == 0 || result == ZIP_ERR_FILE || result == ZIP_ERR_ZLIB ||
               result == ZIP_ERR_MEMORY);
    ZipReadOptions recover;
    recover.recover = true;
    std::vector<Item> recovered;
    ZipReadResult explained;
    int recovered_result = zip_read_checked(path.c_str(), collect, &recovered, recover, &explained);
    FUZZ_CHECK(recovered_result == 0 || recovered_result == ZIP_ERR_MEMORY);
    if (recovered_result == 0) {
        // Up to the first fault both reads hand over the same entries.
        FUZZ_CHECK(recovered.size() >= items.size());
        for (size_t i = 0; i < items.size(); i++) {
            FUZZ_CHECK(recovered[i].name == items[i].name && recovered[i].data == items[i].data);
        }
        FUZZ_CHECK(result == 0 || result == ZIP_ERR_MEMORY || !explained.reason.empty());
    }
    ZipReadOptions bounded;
    bounded.max_total = 64;
    std::vector<Item> seen;
    ZipReadResult total;
    int bounded_result = zip_read_checked(path.c_str(), collect, &seen, bounded, &total);
    if (bounded_result == ZIP_ERR_TOO_LARGE) {
        FUZZ_CHECK(seen.empty() && total.total > 64);
    }
    if (result != 0 || items.empty()) {
        return 0;
    }
    std::string copy = fuzz::scratch_path("again.zip");
    unlink(copy.c_str());
    Supply s{&items, 0};
    int written = zip_write(copy.c_str(), supply, &s);
    if (written == ZIP_ERR_ARGUMENT) {
        return 0; // an entry the writer cannot store, such as an over-long name
    }
    FUZZ_CHECK(written == 0);
    std::vector<Item> again;
    FUZZ_CHECK(zip_read(copy.c_str(), collect, &again) == 0);
    FUZZ_CHECK(again.size() == items.size());
    for (size_t i = 0; i < items.size(); i++) {
        FUZZ_CHECK(again[i].name == items[i].name);
        FUZZ_CHECK(again[i].data == items[i].data);
    }
    return 0;
}
