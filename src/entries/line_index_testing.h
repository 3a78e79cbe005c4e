// What tests reach into the line index with: every way of counting a block's breaks, and memory
// that runs out for the index's marks. Built into the core, included only by tests.
#pragma once

#include "entries/text_form.h"

#include <vector>

namespace vantrel {

// For tests: the breaks of the 512 bytes at `block` (the unit after them is read too) held in
// `form`, as each way of counting that this processor has counts them, unit by unit first.
[[nodiscard]] std::vector<unsigned> countBlockEveryWay(const char* block,
                                                       TextForm form = TextForm::Utf8);

// For tests: while one lives, every allocation for the marks of an index whose indexer is made on
// the thread that created it throws std::bad_alloc, on whichever thread indexes, as when memory
// runs out.
class FailMarkAllocationsOnThisThread {
public:
    FailMarkAllocationsOnThisThread();
    FailMarkAllocationsOnThisThread(const FailMarkAllocationsOnThisThread&) = delete;
    FailMarkAllocationsOnThisThread& operator=(const FailMarkAllocationsOnThisThread&) = delete;
    ~FailMarkAllocationsOnThisThread();
};

} // namespace vantrel
