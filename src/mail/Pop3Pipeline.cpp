#include "Pop3Pipeline.h"

#include <QTemporaryFile>

#include <algorithm>

Pop3Pipeline::Retrieval::Retrieval() = default;
Pop3Pipeline::Retrieval::Retrieval(Retrieval&&) noexcept = default;
Pop3Pipeline::Retrieval& Pop3Pipeline::Retrieval::operator=(Retrieval&&) noexcept = default;
Pop3Pipeline::Retrieval::~Retrieval() = default;

void Pop3Pipeline::clear() {
    *this = Pop3Pipeline();
}

void Pop3Pipeline::written(int n, Request request) {
    m_pending.emplace_back(n, request);
    if (request == Request::Top || request == Request::List)
        ++m_gathered[n].outstanding;
}

bool Pop3Pipeline::summaryComplete(int n) const {
    const auto it = m_gathered.find(n);
    return it != m_gathered.end() && it->second.outstanding == 0;
}

Pop3Pipeline::Gathered Pop3Pipeline::takeSummary(int n) {
    const auto it = m_gathered.find(n);
    Gathered gathered = std::move(it->second);
    m_gathered.erase(it);
    m_headerBytes -= gathered.headerBytes;
    return gathered;
}

void Pop3Pipeline::forgetSummary(int n) {
    const auto it = m_gathered.find(n);
    if (it == m_gathered.end())
        return;
    m_headerBytes -= it->second.headerBytes;
    m_gathered.erase(it);
}

void Pop3Pipeline::holdHeader(Gathered& gathered, size_t bytes) {
    gathered.headerBytes = bytes;
    m_headerBytes += bytes;
}

std::vector<int> Pop3Pipeline::summariesToRequest(int from, int count, int last) {
    last = std::max(from, std::min(from + count - 1, last));
    std::vector<int> messages;
    if (from <= m_askedThrough && !m_gathered.count(from))
        messages.push_back(from);
    for (int n = std::max(from, m_askedThrough + 1); n <= last; ++n)
        if (!m_gathered.count(n))
            messages.push_back(n);
    m_askedThrough = std::max(m_askedThrough, last);
    return messages;
}

bool Pop3Pipeline::roomAhead(int n, long bytes, long limit) const {
    return !m_retrieveAheadOff && !m_retrievals.count(n) &&
           (m_bytesAhead == 0 || m_bytesAhead + bytes <= limit);
}

void Pop3Pipeline::retrievingAhead(int n, long bytes) {
    m_retrievals[n].bytes = bytes;
    m_bytesAhead += bytes;
}

Pop3Pipeline::Retrieval Pop3Pipeline::takeRetrieval(int n) {
    const auto it = m_retrievals.find(n);
    Retrieval fetched = std::move(it->second);
    m_retrievals.erase(it);
    m_bytesAhead -= fetched.bytes;
    m_bytesHeld -= fetched.held;
    return fetched;
}

// Records the exact amount added, so that takeRetrieval subtracts the same, and 0 for a reply that
// was not held.
void Pop3Pipeline::hold(Retrieval& fetched) {
    fetched.held = fetched.received;
    m_bytesHeld += fetched.held;
}
