# Every dependency is a Debian package installed by scripts/setup.sh.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SECP256K1 REQUIRED IMPORTED_TARGET libsecp256k1)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
pkg_check_modules(GMP REQUIRED IMPORTED_TARGET gmp)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(Threads REQUIRED)
# The batch verifier's threads (Debian's libtbb-dev).
find_package(TBB REQUIRED)
# The unit tests and the conformance programs run on GoogleTest; the
# libraries themselves need neither it nor Google Benchmark.
if(TEV_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TEV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
