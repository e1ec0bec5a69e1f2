# fish completion of pdev. The tool answers the candidates itself
# (`pdev __complete WORD...`: the words after the program's name, the last
# one the word being completed); this function passes the words and shows
# the answer.

function __pdev_complete
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l answer ($tokens[1] __complete $tokens[2..] $current 2>/dev/null)
    or return 0
    # A path after "--db=" is completed after the "=".
    set -l lead ''
    if string match -qr '=' -- $current
        set lead (string match -r '^[^=]*=' -- $current)
    end
    set -l path (string replace -r '^[^=]*=' '' -- $current)
    switch "$answer[1]"
        case folders
            for folder in (__fish_complete_directories $path)
                echo $lead$folder
            end
        case files
            for file in (__fish_complete_path $path)
                echo $lead$file
            end
        case words
            printf '%s\n' $answer[2..]
    end
end

complete -c pdev -f -a '(__pdev_complete)'
