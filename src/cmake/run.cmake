# The start-up wires the camera backend, the UI backend with the program's
# embedded front end, and the frame thread's movie writer and JPEG encoder.
# The targets are made by the core fragment; linked once the whole folder
# has been read, whatever the fragment order.
cmake_language(DEFER CALL target_link_libraries tarsio PUBLIC ci2-pylon pavo-backend-frontend fmf convert-image)
