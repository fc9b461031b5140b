# Keeps the library non-empty until the tracker's sources arrive.
target_sources(image-tracker PRIVATE ${CMAKE_CURRENT_LIST_DIR}/placeholder.cpp)
