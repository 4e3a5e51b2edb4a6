# NEL_SANITIZE selects the sanitizer build: "address" (AddressSanitizer + UndefinedBehaviorSanitizer)
# or "thread" (ThreadSanitizer). Empty for an ordinary build.
set(NEL_SANITIZE "" CACHE STRING "address | thread | empty")

if(NEL_SANITIZE STREQUAL "address")
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=address,undefined;-fno-omit-frame-pointer;-fno-sanitize-recover=undefined>")
  add_link_options(-fsanitize=address,undefined)
elseif(NEL_SANITIZE STREQUAL "thread")
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=thread;-fno-omit-frame-pointer>")
  add_link_options(-fsanitize=thread)
elseif(NOT NEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "Unknown NEL_SANITIZE value: ${NEL_SANITIZE}")
endif()
