# The frame thread writes movies and tracking snapshots. The library target
# is made by the core fragment; linked once the whole folder has been read,
# whatever the fragment order.
cmake_language(DEFER CALL target_link_libraries tarsio PUBLIC fmf convert-image)
# Its benchmark feeds the tracker frames of the emulated camera's scene.
cmake_language(DEFER CALL target_link_libraries tarsio_bench PRIVATE camera-interface-testing)
