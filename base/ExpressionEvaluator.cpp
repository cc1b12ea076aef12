#include "base/ExpressionEvaluator.h"

#include "base/ExpressionNumber.h"
#include "base/ExpressionOperators.h"

#include <array>
#include <memory>
#include <span>

namespace Galdrimon
{

namespace
{

// The stack machine. Values view the texts of the instructions and of the dictionary; the
// texts made by concatenation live in a buffer per stack slot, so that a run of
// concatenations into one slot appends in place.
class TStackMachine
{
public:
    TStackMachine(MVariableDictionary* dictionary, size_t programSize) : m_dictionary(dictionary)
    {
        // No instruction pushes more than one value.
        if (programSize > KInlineSlots)
        {
            m_heapSlots.resize(programSize);
            m_slots = m_heapSlots.data();
        }
        m_capacity = programSize > KInlineSlots ? programSize : KInlineSlots;
    }

    // Runs the program and gives its one remaining value, whose text lives as long as the
    // machine, the program and the dictionary.
    TExpressionValue Run(const std::vector<TExpressionInstruction>& program);

private:
    static constexpr size_t KInlineSlots = 8;

    struct TSlot
    {
        TExpressionValue value;
        // The value's text is the whole of this slot's concatenation buffer.
        bool ownsText = false;
        // The value's number is still to be read from its text (after a concatenation).
        bool numberPending = false;
    };

    void Push(const TExpressionValue& value)
    {
        m_slots[m_top++] = TSlot{value};
    }

    // Makes sure that at least count values are on the stack.
    void Need(size_t count) const
    {
        if (m_top < count)
            throw TResult(KErrorCorrupt);
    }

    // The value at a slot, with its number read.
    const TExpressionValue& Value(size_t index)
    {
        TSlot& slot = m_slots[index];
        if (slot.numberPending)
        {
            slot.value.number = ParseExpressionNumber(slot.value.text, true);
            slot.numberPending = false;
        }
        return slot.value;
    }

    // Replaces the values from slot first upwards by one result.
    void Reduce(size_t first, const TExpressionValue& result)
    {
        m_slots[first] = TSlot{result};
        m_top = first + 1;
    }

    void PushAttribute(const TExpressionInstruction& instruction);
    void Concatenate();
    // The item count n at the top of the stack of a set (pairs = 1) or of a list of ranges
    // (pairs = 2), checked against the values beneath it.
    size_t ItemCount(size_t valuesPerItem);

    MVariableDictionary* m_dictionary;
    std::array<TSlot, KInlineSlots> m_inlineSlots;
    std::vector<TSlot> m_heapSlots;
    TSlot* m_slots = m_inlineSlots.data();
    size_t m_capacity;
    size_t m_top = 0;
    std::vector<std::unique_ptr<CString>> m_buffers;
    int32_t m_indices[KMaxExpressionIndices];
    size_t m_indexCount = 0;
};

void TStackMachine::PushAttribute(const TExpressionInstruction& instruction)
{
    TExpressionValue value;
    if (m_dictionary)
    {
        std::span<const int32_t> indices(m_indices, m_indexCount);
        if (instruction.number >= 0)
        {
            uint32_t index = instruction.number < 4294967295.0 ? uint32_t(instruction.number) : UINT32_MAX;
            m_dictionary->FindPredefined(index, value, indices);
        }
        else
            m_dictionary->Find(instruction.text, value, indices);
    }
    m_indexCount = 0;
    Push(value);
}

void TStackMachine::Concatenate()
{
    Need(2);
    size_t left = m_top - 2;
    if (m_buffers.empty())
        m_buffers.resize(m_capacity);
    std::unique_ptr<CString>& buffer = m_buffers[left];
    if (!buffer)
        buffer = std::make_unique<CString>();
    TSlot& slot = m_slots[left];
    if (!slot.ownsText)
    {
        buffer->Clear();
        AppendExpressionText(*buffer, slot.value);
    }
    AppendExpressionText(*buffer, m_slots[left + 1].value);
    m_top--;
    if (buffer->Length() == 0)
    {
        slot = TSlot{};
        return;
    }
    slot.value = TExpressionValue(0, TText(*buffer));
    slot.ownsText = true;
    slot.numberPending = true;
}

size_t TStackMachine::ItemCount(size_t valuesPerItem)
{
    Need(1);
    int32_t n = Value(m_top - 1).IntegerValue();
    if (n < 0 || size_t(n) * valuesPerItem + 1 > m_top - 1)
        throw TResult(KErrorCorrupt);
    return size_t(n);
}

TExpressionValue TStackMachine::Run(const std::vector<TExpressionInstruction>& program)
{
    for (const TExpressionInstruction& instruction : program)
    {
        int32_t opcode = instruction.opcode;
        switch (opcode)
        {
        case KExpressionPushNumber:
            Push(TExpressionValue(instruction.number));
            break;
        case KExpressionPushText:
            // The instruction carries the text's reading as a number (see
            // ExpressionInstruction.h): no need to read the text on every run.
            if (instruction.text.Length() == 0)
                Push(TExpressionValue());
            else
                Push(TExpressionValue(instruction.number, TText(instruction.text)));
            break;
        case KExpressionPushAttribute:
            PushAttribute(instruction);
            break;
        case KExpressionNegate:
        case KExpressionBitwiseNot:
        case KExpressionLogicalNot:
            Need(1);
            Reduce(m_top - 1, ApplyUnaryOperator(opcode, Value(m_top - 1)));
            break;
        case KExpressionInSet:
        case KExpressionNotInSet:
        {
            size_t n = ItemCount(1);
            size_t valueIndex = m_top - 2 - n;
            const TExpressionValue& value = Value(valueIndex);
            bool member = false;
            for (size_t i = valueIndex + 1; i < m_top - 1 && !member; i++)
                member = ExpressionValuesEqual(value, Value(i));
            Reduce(valueIndex, TExpressionValue(member != (opcode == KExpressionNotInSet) ? 1 : 0));
            break;
        }
        case KExpressionInRange:
        case KExpressionNotInRange:
        {
            Need(3);
            size_t valueIndex = m_top - 3;
            bool member = ExpressionValueInRange(Value(valueIndex), Value(valueIndex + 1), Value(valueIndex + 2));
            Reduce(valueIndex, TExpressionValue(member != (opcode == KExpressionNotInRange) ? 1 : 0));
            break;
        }
        case KExpressionInRanges:
        case KExpressionNotInRanges:
        {
            size_t n = ItemCount(2);
            size_t valueIndex = m_top - 2 - 2 * n;
            const TExpressionValue& value = Value(valueIndex);
            bool member = false;
            for (size_t i = valueIndex + 1; i < m_top - 1 && !member; i += 2)
                member = ExpressionValueInRange(value, Value(i), Value(i + 1));
            Reduce(valueIndex, TExpressionValue(member != (opcode == KExpressionNotInRanges) ? 1 : 0));
            break;
        }
        case KExpressionConcatenate:
            Concatenate();
            break;
        case KExpressionIndex:
        {
            Need(1);
            int32_t index = Value(m_top - 1).IntegerValue();
            if (m_indexCount < KMaxExpressionIndices)
                m_indices[m_indexCount++] = index;
            m_top--;
            break;
        }
        default:
            // The remaining opcodes up to 35 are binary operators; any other does nothing.
            if (opcode > KExpressionLastOpcode || opcode < 0)
                break;
            Need(2);
            Reduce(m_top - 2, ApplyBinaryOperator(opcode, Value(m_top - 2), Value(m_top - 1), TExpressionMode::Program));
            break;
        }
    }
    if (m_top != 1)
        throw TResult(KErrorCorrupt);
    return Value(0);
}

} // namespace

void EvaluateExpression(MVariableDictionary* dictionary, const std::vector<TExpressionInstruction>& program,
                        double* number, MString* text, bool* truth)
{
    TStackMachine machine(dictionary, program.size());
    WriteExpressionResult(machine.Run(program), number, text, truth);
}

namespace
{

// The value an attribute push gives, with no indices pending (as TStackMachine does).
TExpressionValue AttributeValue(MVariableDictionary* dictionary, const TExpressionInstruction& instruction)
{
    TExpressionValue value;
    if (dictionary)
    {
        if (instruction.number >= 0)
        {
            uint32_t index = instruction.number < 4294967295.0 ? uint32_t(instruction.number) : UINT32_MAX;
            dictionary->FindPredefined(index, value, {});
        }
        else
            dictionary->Find(instruction.text, value, {});
    }
    return value;
}

bool IsConstant(const TExpressionInstruction& instruction)
{
    return instruction.opcode == KExpressionPushNumber || instruction.opcode == KExpressionPushText;
}

TExpressionValue ConstantValue(const TExpressionInstruction& instruction)
{
    if (instruction.opcode == KExpressionPushNumber)
        return TExpressionValue(instruction.number);
    if (instruction.text.Length() == 0)
        return TExpressionValue();
    return TExpressionValue(instruction.number, TText(instruction.text));
}

// The most common conditions of rule sets, evaluated without the stack machine: an
// attribute alone ("highway"), negated ("!@node"), compared with a constant ("toll eq
// 'yes'") or looked up in a set of constants ("access in {'no', 'private'}"). The same
// operators give the same results; returns false when the program has another form.
bool EvaluateSimpleCondition(MVariableDictionary* dictionary, const std::vector<TExpressionInstruction>& program,
                             bool& truth)
{
    const size_t n = program.size();
    if (n == 0 || program[0].opcode != KExpressionPushAttribute)
        return false;
    if (n == 1)
    {
        truth = AttributeValue(dictionary, program[0]).Truth();
        return true;
    }
    const int32_t last = program[n - 1].opcode;
    if (n == 2 && (last == KExpressionLogicalNot || last == KExpressionNegate || last == KExpressionBitwiseNot))
    {
        truth = ApplyUnaryOperator(last, AttributeValue(dictionary, program[0])).Truth();
        return true;
    }
    const bool binary = (last >= KExpressionMultiply && last <= KExpressionLogicalOr) ||
                        (last >= KExpressionEqualFoldCase && last <= KExpressionWildMatch);
    if (n == 3 && binary && IsConstant(program[1]))
    {
        truth = ApplyBinaryOperator(last, AttributeValue(dictionary, program[0]), ConstantValue(program[1]),
                                    TExpressionMode::Program)
                    .Truth();
        return true;
    }
    if ((last == KExpressionInSet || last == KExpressionNotInSet) && n >= 3 &&
        program[n - 2].opcode == KExpressionPushNumber && program[n - 2].number == double(n - 3))
    {
        for (size_t i = 1; i + 2 < n; i++)
            if (!IsConstant(program[i]))
                return false;
        const TExpressionValue value = AttributeValue(dictionary, program[0]);
        bool member = false;
        for (size_t i = 1; i + 2 < n && !member; i++)
            member = ExpressionValuesEqual(value, ConstantValue(program[i]));
        truth = member != (last == KExpressionNotInSet);
        return true;
    }
    return false;
}

} // namespace

bool EvaluateCondition(MVariableDictionary* dictionary, const std::vector<TExpressionInstruction>& program)
{
    bool truth;
    if (EvaluateSimpleCondition(dictionary, program, truth))
        return truth;
    TStackMachine machine(dictionary, program.size());
    return machine.Run(program).Truth();
}

} // namespace Galdrimon
