# The speech stream client: Boost.Beast (header-only, already in Boost::headers) over
# OpenSSL, and ICU for the letter classes of the transcript; all linked by the core.
target_link_libraries(brisel_core PUBLIC OpenSSL::SSL OpenSSL::Crypto ICU::uc)
