# Every third-party library comes from the system (scripts/install-deps.sh installs them).
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS thread system date_time)
find_package(OpenMP REQUIRED COMPONENTS CXX)
find_package(fmt REQUIRED)
find_package(RapidJSON 1.1 REQUIRED CONFIG)

if(NEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
